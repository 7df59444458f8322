// Button groups that tie a group of image radio buttons to one selection
// parameter: the mode tabs (1000), the bank buttons (3100 or 2200), the pads
// (1100) and the curve pads (4000). A button's id in its group is the
// parameter value it selects. A click by the user stores the selection and,
// online, sends the current state; a value read from the model is shown by
// clicking the buttons without sending anything.
#pragma once

#include "CMemAPIProxyWrapper.h"

#include <QButtonGroup>

class CSelectionButtonGroup : public QButtonGroup, public CMemAPIProxyWrapper {
    Q_OBJECT
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    explicit CSelectionButtonGroup(QObject* parent = nullptr);
    ~CSelectionButtonGroup() override;

    // False only while the group shows a value read from the model.
    bool sendEnabled() const { return m_sendEnabled; }

    void updateFromParam() override;

public slots:
    // A member was clicked: select its id.
    void updateValue(int id);

protected:
    // The group's selection in the model, and the change of it.
    virtual int currentValue() = 0;
    virtual bool change(int value, bool send) = 0;
    // The button that shows `value`; the one that is checked is clicked
    // first unless `clickChecked` is false.
    void showValue(int value, bool clickChecked);

    bool m_sendEnabled = true;
};

class CModeButtonGroup : public CSelectionButtonGroup {
    Q_OBJECT
public:
    explicit CModeButtonGroup(QObject* parent = nullptr);
    ~CModeButtonGroup() override;
    void updateFromParam() override;

protected:
    int currentValue() override;
    bool change(int value, bool send) override;
};

class CBankButtonGroup : public CSelectionButtonGroup {
    Q_OBJECT
public:
    explicit CBankButtonGroup(QObject* parent = nullptr);
    ~CBankButtonGroup() override;

signals:
    void updatedBank();

protected:
    int currentValue() override;
    bool change(int value, bool send) override;
};

class CPadButtonGroup : public CSelectionButtonGroup {
    Q_OBJECT
public:
    explicit CPadButtonGroup(QObject* parent = nullptr);
    ~CPadButtonGroup() override;

protected:
    int currentValue() override;
    bool change(int value, bool send) override;
};

class CCurvePadButtonGroup : public CSelectionButtonGroup {
    Q_OBJECT
public:
    explicit CCurvePadButtonGroup(QObject* parent = nullptr);
    ~CCurvePadButtonGroup() override;
    void updateFromParam() override;

protected:
    int currentValue() override;
    bool change(int value, bool send) override;
};
