#include "win/IniFile.h"
#include "win/ModulePath.h"
#include "win/Registry.h"
#include "tests/support/MediaProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace clipwerk::win;

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Points the settings store at a fresh folder for one test.
class ConfigHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testsupport::TempDir(std::string("win_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    std::filesystem::path m_dir;
};

} // namespace

TEST(IniFile, ReadsValuesLikeAPrivateProfile)
{
    const auto dir = testsupport::TempDir("ini_values");
    const auto ini = dir / "Setting.ini";
    WriteFile(ini, "; comment line\r\n"
                   "[Other]\r\n"
                   "RegPos=Wrong\r\n"
                   "  [ save ]  \r\n"
                   "  regpos  =  My Folder  \r\n"
                   "Quoted=\"  spaced  \"\r\n"
                   "Empty=\r\n"
                   "RegPos=Second\r\n"
                   "[SAVE]\r\n"
                   "Later=found only in the first section\r\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"SAVE", L"RegPos", L"My Folder"},   // names compare without case, blanks dropped
        {L"Other", L"RegPos", L"Wrong"},
        {L"SAVE", L"Quoted", L"  spaced  "},  // quotes removed, blanks inside kept
        {L"SAVE", L"Empty", L""},             // present but empty is not the default
        {L"SAVE", L"Missing", L"dflt"},
        {L"SAVE", L"Later", L"dflt"},         // the first section of a name wins
        {L"None", L"RegPos", L"dflt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, L"dflt", ini.wstring()), c.expected)
            << std::filesystem::path(c.section).string() << "/" << std::filesystem::path(c.key).string();
    }
    EXPECT_EQ(GetPrivateProfileString(L"SAVE", L"RegPos", L"dflt", (dir / "absent.ini").wstring()), L"dflt");
}

TEST(IniFile, ReadsUtf8AndUtf16Files)
{
    const auto dir = testsupport::TempDir("ini_encodings");
    WriteFile(dir / "utf8.ini", "\xEF\xBB\xBF[SAVE]\nRegPos=\xE6\x97\xA5\xE6\x9C\xAC\n");
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : std::u16string(u"[SAVE]\r\nRegPos=\u65E5\u672C\r\n")) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    WriteFile(dir / "utf16.ini", utf16);
    EXPECT_EQ(GetPrivateProfileString(L"SAVE", L"RegPos", L"", (dir / "utf8.ini").wstring()), L"\u65E5\u672C");
    EXPECT_EQ(GetPrivateProfileString(L"SAVE", L"RegPos", L"", (dir / "utf16.ini").wstring()), L"\u65E5\u672C");
}

TEST(IniFile, RegPosDefaultsToOlvarisAndFollowsTheFile)
{
    const auto dir = testsupport::TempDir("ini_regpos");
    const std::wstring folder = dir.wstring() + L"/";
    EXPECT_EQ(ReadRegPos(folder), L"Olvaris");
    WriteFile(dir / "Setting.ini", "[SAVE]\nRegPos=Elsewhere\n");
    EXPECT_EQ(ReadRegPos(folder), L"Elsewhere");
}

TEST(ModulePath, FolderHoldsTheRunningProgram)
{
    const std::wstring path = GetModulePath();
    const std::wstring folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    EXPECT_EQ(path.substr(0, folder.size()), folder);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path)));
}

TEST_F(ConfigHome, ValuesRoundTripThroughTheFile)
{
    const std::wstring key = L"Software\\Olvaris\\AviVideoSettings";
    CRegKey reg;
    EXPECT_FALSE(reg.Open(key));
    ASSERT_TRUE(reg.Create(key));
    const uint8_t handler[4] = {'D', 'I', 'B', ' '};
    const uint8_t blob[] = {0x00, 0x0A, 0xFF, 0x7F};
    ASSERT_TRUE(reg.SetValue(L"handler", REG_DWORD, handler, 4));
    ASSERT_TRUE(reg.SetValue(L"AviCodec", REG_BINARY, blob, sizeof blob));
    ASSERT_TRUE(reg.SetValue(L"AudioCodec", REG_BINARY, nullptr, 0));

    const std::string text = ReadFile(m_dir / "Olvaris" / "registry.ini");
    EXPECT_NE(text.find("[Software\\Olvaris\\AviVideoSettings]"), std::string::npos) << text;
    EXPECT_NE(text.find("handler=dword:20424944"), std::string::npos) << text;
    EXPECT_NE(text.find("AviCodec=hex:00,0a,ff,7f"), std::string::npos) << text;

    CRegKey again;
    ASSERT_TRUE(again.Open(key));
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(again.QueryValue(L"HANDLER", type, data));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(data, std::vector<uint8_t>(handler, handler + 4));
    ASSERT_TRUE(again.QueryValue(L"AviCodec", type, data));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data, std::vector<uint8_t>(blob, blob + sizeof blob));
    ASSERT_TRUE(again.QueryValue(L"AudioCodec", type, data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(again.QueryValue(L"Missing", type, data));

    // Replacing keeps one line per value.
    const uint8_t other[4] = {1, 2, 3, 4};
    ASSERT_TRUE(again.SetValue(L"Handler", REG_DWORD, other, 4));
    ASSERT_TRUE(again.QueryValue(L"handler", type, data));
    EXPECT_EQ(data, std::vector<uint8_t>(other, other + 4));
    const std::string after = ReadFile(m_dir / "Olvaris" / "registry.ini");
    EXPECT_EQ(after.find("andler="), after.rfind("andler=")) << after;
}

TEST_F(ConfigHome, DamagedLinesReadAsMissingValues)
{
    std::filesystem::create_directories(m_dir / "Olvaris");
    WriteFile(m_dir / "Olvaris" / "registry.ini", "[Software\\Olvaris\\AviVideoSettings]\n"
                                                  "handler=dword:2042494\n"  // seven digits
                                                  "AviCodec=hex:0g\n"
                                                  "AudioCodec=hex:01,\n"
                                                  "Good=hex:01,02\n"
                                                  "garbage without equals\n");
    CRegKey reg;
    ASSERT_TRUE(reg.Open(L"Software\\Olvaris\\AviVideoSettings"));
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_FALSE(reg.QueryValue(L"handler", type, data));
    EXPECT_FALSE(reg.QueryValue(L"AviCodec", type, data));
    EXPECT_FALSE(reg.QueryValue(L"AudioCodec", type, data));
    ASSERT_TRUE(reg.QueryValue(L"Good", type, data));
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 2}));
}

TEST_F(ConfigHome, FolderNameMustStayOnePathComponent)
{
    const wchar_t* refused[] = {L"..", L".", L"a/b", L"a\\b", L"", L"tab\there", L"/abs"};
    for (const wchar_t* name : refused) {
        EXPECT_TRUE(SettingsKeyPath(name, L"AviVideoSettings").empty()) << std::filesystem::path(name).string();
        if (std::wstring(name).find(L'\\') == std::wstring::npos) {
            const std::wstring key = L"Software\\" + std::wstring(name) + L"\\AviVideoSettings";
            EXPECT_FALSE(CRegKey().Create(key)) << std::filesystem::path(name).string();
            EXPECT_TRUE(CRegKey::FileFor(key).empty());
        }
    }
    // Nothing escaped the configuration folder.
    EXPECT_FALSE(std::filesystem::exists(m_dir.parent_path() / "registry.ini"));
    EXPECT_TRUE(std::filesystem::is_empty(m_dir));

    CRegKey fine;
    EXPECT_EQ(SettingsKeyPath(L"My..Name", L"AviVideoSettings"), L"Software\\My..Name\\AviVideoSettings");
    EXPECT_TRUE(fine.Create(SettingsKeyPath(L"My..Name", L"AviVideoSettings")));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "My..Name" / "registry.ini"));
    EXPECT_FALSE(CRegKey().Create(L"Elsewhere\\Olvaris\\AviVideoSettings"));
}
