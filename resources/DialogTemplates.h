#pragma once

#include <span>

// Dialog templates of the window program: each window's size and its controls with their
// positions in dialog units. A dialog unit is a quarter of the dialog font's average
// character width horizontally and an eighth of its character height vertically.
namespace clipwerk::res {

enum class DlgKind {
    Static,        // left-aligned text
    StaticRight,   // right-aligned text
    StaticCenter,  // centred text
    Group,         // group box with a caption
    Edit,          // single-line edit field
    EditReadOnly,  // single-line edit field the user cannot type into
    NumberEdit,    // edit field that accepts digits only
    Button,        // push button
    FileList,      // the reorderable list of input files
    DropList,      // drop-down list; the height includes the opened list
    Progress,      // progress bar, range 0..100
    TitleBar,      // caption bar with icon and title, drags the window
    BitmapButton,  // button showing a bitmap on a solid colour
    LinkButton,    // text button in hyperlink style
    IconButton,    // button with a 32x32 icon left of its text
};

constexpr int kNoId = -1;   // statics that nothing refers to

struct DlgItem {
    int id;
    DlgKind kind;
    int x, y, cx, cy;    // dialog units
    const char* text;    // UTF-8; "&" marks the mnemonic, "&&" is one ampersand
    bool hidden = false;
    bool disabled = false;
};

struct DlgTemplate {
    int id;
    int cx, cy;          // dialog units
    const char* font;    // face name as written in the template
    int pointSize;
    std::span<const DlgItem> items;
};

// Template IDs.
constexpr int kMainDialog = 102;
constexpr int kCreatorDialog = 103;
constexpr int kCutterDialog = 104;
constexpr int kLinkerDialog = 105;
constexpr int kExtractDialog = 106;
constexpr int kAboutDialog = 40001;

// The template with this ID, or null.
const DlgTemplate* FindDialogTemplate(int id);

} // namespace clipwerk::res
