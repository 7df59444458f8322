#include "cbuttongroups.h"

#include <QAbstractButton>

namespace {
// The velocity-curve tab: a view of its own, not a stored mode.
constexpr int curveTab = 2;
} // namespace

CSelectionButtonGroup::CSelectionButtonGroup(QObject* parent)
    : QButtonGroup(parent)
{
    connect(this, &QButtonGroup::idClicked, this, &CSelectionButtonGroup::updateValue);
}

CSelectionButtonGroup::~CSelectionButtonGroup() = default;

void CSelectionButtonGroup::updateValue(int id)
{
    if (!change(id, m_sendEnabled))
        updateFromParam();
}

void CSelectionButtonGroup::showValue(int value, bool clickChecked)
{
    // The clicks run the views' slots as a user's click would; the group's
    // own change stores without sending meanwhile.
    m_sendEnabled = false;
    if (QAbstractButton* found = button(value)) {
        if (clickChecked) {
            if (QAbstractButton* checked = checkedButton())
                checked->click();
        }
        found->click();
    }
    m_sendEnabled = true;
}

void CSelectionButtonGroup::updateFromParam()
{
    showValue(currentValue(), true);
}

CModeButtonGroup::CModeButtonGroup(QObject* parent)
    : CSelectionButtonGroup(parent)
{
}

CModeButtonGroup::~CModeButtonGroup() = default;

void CModeButtonGroup::updateFromParam()
{
    // The curve tab stays while the stored mode is normal mode.
    int mode = currentValue();
    if (checkedId() == curveTab && mode == 0)
        mode = curveTab;
    showValue(mode, true);
}

int CModeButtonGroup::currentValue()
{
    return currentMode();
}

bool CModeButtonGroup::change(int value, bool send)
{
    if (value != 0 && value != 1)
        return true;
    return changeMode(value, send);
}

CBankButtonGroup::CBankButtonGroup(QObject* parent)
    : CSelectionButtonGroup(parent)
{
}

CBankButtonGroup::~CBankButtonGroup() = default;

int CBankButtonGroup::currentValue()
{
    return currentBank();
}

bool CBankButtonGroup::change(int value, bool send)
{
    return changeBank(value, send);
}

CPadButtonGroup::CPadButtonGroup(QObject* parent)
    : CSelectionButtonGroup(parent)
{
}

CPadButtonGroup::~CPadButtonGroup() = default;

int CPadButtonGroup::currentValue()
{
    return currentPad();
}

bool CPadButtonGroup::change(int value, bool send)
{
    return changePad(value, send);
}

CCurvePadButtonGroup::CCurvePadButtonGroup(QObject* parent)
    : CSelectionButtonGroup(parent)
{
}

CCurvePadButtonGroup::~CCurvePadButtonGroup() = default;

void CCurvePadButtonGroup::updateFromParam()
{
    // Clicking the checked curve would store it again and mark the set
    // modified; only the stored curve's pad is clicked.
    showValue(currentValue(), false);
}

int CCurvePadButtonGroup::currentValue()
{
    return currentCurve();
}

bool CCurvePadButtonGroup::change(int value, bool send)
{
    return changeCurve(value, send);
}
