#include "core/PathNames.h"

#include <gtest/gtest.h>

namespace clipwerk {
namespace {

TEST(PathHelpers, SplitOffTheExtensionOfTheFileNameOnly)
{
    const struct {
        const wchar_t* path;
        const wchar_t* withoutExt;
        const wchar_t* ext;
    } cases[] = {
        {L"/v/Clip.AVI", L"/v/Clip", L".avi"},
        {L"/v/clip.tar.WmV", L"/v/clip.tar", L".wmv"},
        {L"/v.d/clip", L"/v.d/clip", L""},          // a dot in a folder is no extension
        {L"clip.flv", L"clip", L".flv"},
        {L"/v/clip.", L"/v/clip", L"."},
        {L"/v/.hidden", L"/v/.hidden", L""},        // a leading dot starts a hidden name
        {L"/v/.hidden.wav", L"/v/.hidden", L".wav"},
        {L"/v/映像.Avi", L"/v/映像", L".avi"},
        {L"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathWithoutExt(c.path), c.withoutExt) << c.path;
        EXPECT_EQ(GetExtensionOf(c.path), c.ext) << c.path;
    }
}

TEST(OutputNames, CutterExtractAndLinkerKeepTheInputsExtensionInLowerCase)
{
    EXPECT_EQ(ProposeCutterOutput(L"/v/Clip.AVI"), L"/v/Clip_cut.avi");
    EXPECT_EQ(ProposeCutterOutput(L"/v/noext"), L"/v/noext_cut");
    EXPECT_EQ(ProposeExtractOutput(L"/m/Song.WAV"), L"/m/Song_extr.wav");
    EXPECT_EQ(ProposeLinkerOutput(L"/m/a.flv"), L"/m/a_link.flv");
}

TEST(OutputNames, LinkerFollowsTheFirstFileOnly)
{
    std::wstring output = LinkerOutputAfterAdd(true, L"", L"/m/first.FLV");
    EXPECT_EQ(output, L"/m/first_link.flv");
    output = LinkerOutputAfterAdd(false, output, L"/m/second.flv");
    EXPECT_EQ(output, L"/m/first_link.flv");
}

TEST(OutputNames, UnionSendsSoundFilesToTheSoundFieldOnly)
{
    CCreatorPaths paths;
    AssignCreatorFile(paths, L"/v/x.WAV", L".avi", L".wav");
    EXPECT_EQ(paths.sound, L"/v/x.WAV");
    EXPECT_EQ(paths.video, L"");
    EXPECT_EQ(paths.output, L"");

    AssignCreatorFile(paths, L"/v/Clip.AVI", L".avi", L".wav");
    EXPECT_EQ(paths.video, L"/v/Clip.AVI");
    EXPECT_EQ(paths.output, L"/v/Clip_comb.avi");
    EXPECT_EQ(paths.sound, L"/v/x.WAV");

    // An AVI is always a video source, even though it may carry the sound.
    AssignCreatorFile(paths, L"/v/other.avi", L".avi", L".wav");
    EXPECT_EQ(paths.video, L"/v/other.avi");
    EXPECT_EQ(paths.sound, L"/v/x.WAV");

    CCreatorPaths media;
    AssignCreatorFile(media, L"/w/talk.wma", L".wmv", L".WMA");
    EXPECT_EQ(media.sound, L"/w/talk.wma");
    AssignCreatorFile(media, L"/w/show.asf", L".wmv", L".wma");
    EXPECT_EQ(media.output, L"/w/show_comb.wmv");
}

} // namespace
} // namespace clipwerk
