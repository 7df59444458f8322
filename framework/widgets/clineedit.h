// A frameless one-line editor with its own accept and abort rules: an edit
// opens when the line takes the focus, Return or leaving with acceptable
// text accepts it, Escape or leaving with unacceptable text aborts it and
// puts the old text back. Optional regular-expression validator, optional
// trimming of trailing blanks, and its own context menu.
#pragma once

#include "CMemAPIProxy.h"

#include <QLineEdit>

class QValidator;

class CLineEdit : public QLineEdit, public CMemAPIProxy {
    Q_OBJECT
    Q_PROPERTY(QString validatorRegExp READ validatorRegExp WRITE setValidatorRegExp)
    Q_PROPERTY(bool endTrim READ endTrim WRITE setEndTrim)
    Q_PROPERTY(int controllerID READ controllerID WRITE setControllerID)
public:
    explicit CLineEdit(QWidget* parent = nullptr);
    ~CLineEdit() override;

    QString validatorRegExp() const { return m_validatorRegExp; }
    void setValidatorRegExp(const QString& pattern);
    bool endTrim() const { return m_endTrim; }
    void setEndTrim(bool endTrim) { m_endTrim = endTrim; }
    bool isEditing() const { return m_editing; }

    void updateFromParam() override;

signals:
    void started();
    void accepted();
    void aborted();

public slots:
    void accept();
    void abort();
    void updateText();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void abortEdit();

    QString m_validatorRegExp;
    bool m_endTrim = false;
    QValidator* m_validator = nullptr;
    bool m_editing = false;
    QString m_savedText;
};
