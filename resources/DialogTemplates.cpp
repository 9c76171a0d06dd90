#include "DialogTemplates.h"

#include <array>

namespace clipwerk::res {
namespace {

using K = DlgKind;
constexpr const char* kPanelFont = "ＭＳ Ｐゴシック";

// The main window: caption row, the two lists and the panel area below them.
constexpr DlgItem kMainItems[] = {
    {1000, K::TitleBar, 0, 0, 263, 16, "Clipwerk"},
    {1004, K::BitmapButton, 263, 0, 16, 16, "About..."},
    {1003, K::BitmapButton, 279, 0, 16, 16, "Help"},
    {1001, K::BitmapButton, 295, 0, 16, 16, "Min"},
    {1002, K::BitmapButton, 311, 0, 16, 16, "Close"},
    {1070, K::DropList, 0, 16, 48, 111, ""},
    {1072, K::DropList, 48, 16, 278, 125, ""},
    {1005, K::Static, 0, 56, 327, 168, "", true},
};

// Output, progress and Stop: the same place in every operation panel.
#define CLIPWERK_PANEL_COMMON                                             \
    {1057, K::Group, 7, 96, 310, 34, "Output Dst"},                       \
    {1058, K::Edit, 19, 109, 259, 14, ""},                        \
    {1059, K::Button, 280, 109, 30, 14, "...(&O)"},                       \
    {1067, K::Group, 7, 136, 188, 52, "Progress"},                        \
    {1065, K::Static, 15, 147, 174, 17, ""},                              \
    {1066, K::Progress, 15, 168, 174, 12, ""},                            \
    {1064, K::Button, 202, 144, 56, 44, "Stop(&S)", false, true}

constexpr DlgItem kCreatorItems[] = {
    {1041, K::Group, 7, 3, 310, 81, "Input Src(Drag && Drop OK)"},
    {1051, K::Static, 16, 14, 70, 8, "Video Src"},
    {1052, K::Edit, 19, 26, 259, 14, ""},
    {1053, K::Button, 280, 26, 30, 14, "...(&V)"},
    {1054, K::Static, 16, 47, 94, 8, "Audio Src"},
    {1055, K::Edit, 19, 60, 259, 14, ""},
    {1056, K::Button, 280, 60, 30, 14, "...(&A)"},
    CLIPWERK_PANEL_COMMON,
    {1063, K::Button, 262, 144, 56, 44, "Comb(&C)"},
};

constexpr DlgItem kCutterItems[] = {
    {1041, K::Group, 7, 3, 310, 46, "Input Src(Drag && Drop OK)"},
    {1051, K::Static, 16, 14, 66, 8, "Input Src"},
    {1052, K::Edit, 19, 26, 259, 14, ""},
    {1053, K::Button, 280, 26, 30, 14, "...(&I)"},
    CLIPWERK_PANEL_COMMON,
    {1061, K::Button, 262, 144, 56, 20, "Video Cut(&V)"},
    {1062, K::Button, 262, 168, 56, 20, "Audio Cut(&A)"},
};

constexpr DlgItem kLinkerItems[] = {
    {1041, K::Group, 7, 3, 310, 84, "Input Src(Drag && Drop OK)"},
    {1042, K::FileList, 12, 16, 244, 64, ""},
    {1071, K::Button, 261, 29, 50, 14, "Add(&A)"},
    {1073, K::Button, 261, 47, 50, 14, "Del(&D)"},
    {1072, K::Button, 261, 65, 50, 14, "Reset(&R)"},
    CLIPWERK_PANEL_COMMON,
    {1063, K::Button, 262, 144, 56, 44, "Link(&L)"},
};

// The range row: start h, m, s . ms, "～", end h, m, s . ms, each field 18 x 14.
constexpr DlgItem kExtractItems[] = {
    {1041, K::Group, 7, 3, 310, 74, "Input Src(Drag && Drop OK)"},
    {1051, K::Static, 16, 14, 128, 8, "Input Src"},
    {1052, K::Edit, 19, 26, 259, 14, ""},
    {1053, K::Button, 280, 26, 30, 14, "...(&I)"},
    {1089, K::StaticRight, 7, 55, 54, 8, "Extraction range"},
    {1081, K::NumberEdit, 64, 52, 18, 14, "0"},
    {1090, K::Static, 83, 55, 8, 8, "H"},
    {1082, K::NumberEdit, 92, 52, 18, 14, "0"},
    {1092, K::Static, 111, 55, 9, 8, "M"},
    {1083, K::NumberEdit, 121, 52, 18, 14, "0"},
    {kNoId, K::StaticCenter, 139, 55, 8, 8, "."},
    {1084, K::NumberEdit, 147, 52, 18, 14, "0"},
    {1094, K::Static, 166, 55, 10, 8, "S"},
    {kNoId, K::StaticCenter, 177, 55, 11, 8, "～"},
    {1085, K::NumberEdit, 189, 52, 18, 14, "0"},
    {1091, K::Static, 208, 55, 8, 8, "H"},
    {1086, K::NumberEdit, 217, 52, 18, 14, "0"},
    {1093, K::Static, 236, 55, 9, 8, "M"},
    {1087, K::NumberEdit, 246, 52, 18, 14, "0"},
    {kNoId, K::StaticCenter, 264, 55, 8, 8, "."},
    {1088, K::NumberEdit, 272, 52, 18, 14, "0"},
    {1095, K::Static, 291, 55, 12, 8, "S"},
    CLIPWERK_PANEL_COMMON,
    {1063, K::Button, 262, 144, 56, 44, "Extra(&E)"},
};

#undef CLIPWERK_PANEL_COMMON

// The About box; its window is clipped to the ellipse inscribed in this rectangle.
constexpr DlgItem kAboutItems[] = {
    {42149, K::Static, 85, 7, 20, 15, "", true},
    {42070, K::StaticCenter, 20, 27, 150, 9, ""},
    {kNoId, K::StaticCenter, 20, 38, 150, 9, "The Clipwerk developers"},
    {42031, K::LinkButton, 35, 50, 120, 10, "Clipwerk.html"},
    {1, K::IconButton, 62, 64, 66, 24, "OK"},
};

constexpr std::array kTemplates = {
    DlgTemplate{kMainDialog, 327, 224, kPanelFont, 9, kMainItems},
    DlgTemplate{kCreatorDialog, 324, 194, kPanelFont, 9, kCreatorItems},
    DlgTemplate{kCutterDialog, 324, 194, kPanelFont, 9, kCutterItems},
    DlgTemplate{kLinkerDialog, 324, 194, kPanelFont, 9, kLinkerItems},
    DlgTemplate{kExtractDialog, 324, 194, kPanelFont, 9, kExtractItems},
    DlgTemplate{kAboutDialog, 190, 104, kPanelFont, 9, kAboutItems},
};

} // namespace

const DlgTemplate* FindDialogTemplate(int id)
{
    for (const DlgTemplate& t : kTemplates) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace clipwerk::res
