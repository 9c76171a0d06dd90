#pragma once

#include "dialogs/BaseExtract.h"
#include "ops/SectionFormats.h"

#include <string>

class QPushButton;

// Runs that write several outputs of one input: the parts of "Split…" and the sections an
// extraction panel lists. Every output is written by its format's own extraction, the runs
// the command line's split and section commands use, one after the other on the panel's
// worker in one running state: one progress bar over all of them, Stop within any of them.
// All outputs are planned, and their names checked, before the first is written.
namespace clipwerk::panels {

// The "Split…" button of a separation or extraction panel, in the free line above the
// output group, its left edge at left (dialog units); disabled while the panel runs.
QPushButton* AddSplitButton(gui::CBaseOpe& panel, int left);

// Where the parts of a split go: FILE-001.ext after the output's name (the input's when no
// output is named), with the output's extension when outputExtension is set and it has one,
// else the extension of the format's extraction of the input.
struct CPartNames {
    std::wstring base;
    std::wstring ext;
};
CPartNames PartNamesFor(const std::wstring& input, const std::wstring& output, bool outputExtension);

// "Split…": asks how, plans the parts of input by the format's plan, and writes them. A split
// the format cannot make (1361, 1363) or an input its plan cannot read is shown in a box and
// nothing is written; parts under 97 % of a size limit are named in a question first.
void SplitInput(gui::CBaseOpe& panel, const ops::CFormatCut& cut, const std::wstring& input, const CPartNames& names);

// The panel's listed sections: one file joining them (the panel's output) or one file each
// (numbered after the output), the sections kept or removed. A list that cannot be written
// (1360 with the detail, 1364 where the format has no joined run) is shown in a box before
// anything is written.
void WriteListedSections(gui::CBaseExtract& panel, const ops::CFormatCut& cut);

} // namespace clipwerk::panels
