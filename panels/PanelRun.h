#pragma once

#include "dialogs/BaseExtract.h"
#include "dialogs/BaseOpe.h"
#include "ops/OpsCommon.h"

// What every run button of the panels does before it hands the work to its operation
// object: take the fields, refuse an output that would overwrite an input, and convert the
// extraction fields to and from the operations' times.
namespace clipwerk::panels {

// Takes the field values into the panel. A field that fails its check has been reported
// (once); it is shown again with the value the panel keeps, so the run's own exchange
// finds nothing more to report and the run goes on with the values taken.
void TakeFields(gui::CBaseOpe& panel);

// Whether the run may start. Not when an input does not exist or is a folder (its numbered
// box says so). Not when the output names one of the panel's
// inputs: the user has been told and the panel stays idle (the operation objects refuse
// such a run without a word, so the panel speaks for them). Not when the output exists and
// the user declines to replace it: the panel stays as it was.
bool ClearToRun(gui::CBaseOpe& panel);
// The first of those checks: the inputs exist and are files.
bool InputsExist(gui::CBaseOpe& panel);
// The checks of a run that writes the outputs given (the numbered parts of a split, the
// sections one file each): none may name an input (the user is told), none may be anything
// but a file (1380 with its name), and those that exist are replaced only when the user
// agrees, asked once for all of them. An output that is the panel's own is checked as above.
bool ClearOutputsToRun(gui::CBaseOpe& panel, const std::vector<std::wstring>& outputs);

// Runs work unless the same panel's previous run is still on the stack: after Stop the
// run buttons are enabled again while the stopped loop is still finishing its last step
// inside a progress update, and a second click must not start the panel's work inside it.
class CRunGuard {
public:
    explicit CRunGuard(bool& busy) : m_busy(busy), m_entered(!busy) { m_busy = true; }
    ~CRunGuard()
    {
        if (m_entered) {
            m_busy = false;
        }
    }
    CRunGuard(const CRunGuard&) = delete;
    CRunGuard& operator=(const CRunGuard&) = delete;
    // False when another run of this panel is still active.
    bool Entered() const { return m_entered; }

private:
    bool& m_busy;
    bool m_entered;
};

ops::CFieldTime StartOf(const CExtractTimes& times);
ops::CFieldTime EndOf(const CExtractTimes& times);
// Puts a start (end false) or end (end true) into the eight values.
void PutTime(CExtractTimes& times, bool end, const ops::CFieldTime& t);

} // namespace clipwerk::panels
