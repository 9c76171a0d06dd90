// The compact index of the tags: positions past 4 GiB, timestamps that are derived rather
// than kept, and joins that take the other file's tags over.
#include "FlvTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace flvtest;

namespace {

std::filesystem::path Dir()
{
    return TestDir("flv_index");
}

constexpr size_t kFileHeaderBytes = 13; // the 9-byte header and the first PreviousTagSize

// The tags of a built file without its header.
Bytes TagsOf(const FlvBuilder& b)
{
    return b.bytes().substr(kFileHeaderBytes);
}

// A file whose audio and video tags (those of content) lie past 4 GiB, behind script tags of
// the largest DataSize whose bodies are holes: it takes a few kilobytes of disk.
std::filesystem::path PutPast4GiB(const std::string& name, const FlvBuilder& content, uint64_t& contentAt)
{
    const auto path = Dir() / name;
    FlvBuilder::WriteBytes(path, content.bytes().substr(0, kFileHeaderBytes));
    const int fd = open(path.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0);
    constexpr uint32_t kBody = 0xFFFFFF;
    uint64_t at = kFileHeaderBytes;
    while (at < (uint64_t{1} << 32) + 4096) {
        const Bytes header = Bytes(1, '\x12') + BE(kBody, 3) + BE(0, 4) + BE(0, 3);
        EXPECT_EQ(pwrite(fd, header.data(), header.size(), static_cast<off_t>(at)), 11);
        const Bytes previous = BE(kBody + 11, 4);
        EXPECT_EQ(pwrite(fd, previous.data(), 4, static_cast<off_t>(at + 11 + kBody)), 4);
        at += 11 + kBody + 4;
    }
    const Bytes tags = TagsOf(content);
    EXPECT_EQ(pwrite(fd, tags.data(), tags.size(), static_cast<off_t>(at)), static_cast<ssize_t>(tags.size()));
    close(fd);
    contentAt = at;
    return path;
}

FlvBuilder Named(const std::string& prefix, int frames)
{
    FlvBuilder b(0x05);
    for (int i = 0; i < frames; ++i) {
        b.H263(static_cast<uint32_t>(40 * i), i % 2 == 0, prefix + "v" + std::to_string(i));
        b.Audio(static_cast<uint32_t>(26 * i), prefix + "a" + std::to_string(i));
    }
    return b;
}

std::vector<Bytes> Bodies(const ParsedFlv& f, bool skipMetadata)
{
    std::vector<Bytes> bodies;
    for (size_t i = skipMetadata ? 1 : 0; i < f.tags.size(); ++i) {
        bodies.push_back(f.tags[i].body);
    }
    return bodies;
}

std::vector<uint32_t> Stamps(const ParsedFlv& f)
{
    std::vector<uint32_t> stamps;
    for (size_t i = 1; i < f.tags.size(); ++i) {
        stamps.push_back(f.tags[i].timestamp);
    }
    return stamps;
}

} // namespace

TEST(FlvIndex, TagsPast4GiBAreFoundCutAndJoinedFromTheirOwnPositions)
{
    const FlvBuilder content = Named("far-", 6);
    uint64_t contentAt = 0;
    const auto big = PutPast4GiB("past4g.flv", content, contentAt);
    ASSERT_GT(contentAt, uint64_t{1} << 32);
    struct RemoveAtEnd {
        std::filesystem::path path;
        ~RemoveAtEnd() { std::filesystem::remove(path); }
    } removeAtEnd{big};

    CFlvFile far;
    ASSERT_EQ(far.Open(W(big)), 0) << Narrow(far.GetErrorMessageFormatted());
    std::vector<CFlvVideoTagInfo> pictures;
    ASSERT_EQ(far.GetVideoTags(pictures), 0);
    ASSERT_EQ(pictures.size(), 6u);
    // The first video tag is the first of the content: its body follows its 11-byte header.
    EXPECT_EQ(pictures[0].bodyOffset, contentAt + 11);
    const ParsedFlv expected = ParseFlv(content.bytes());

    // A near file takes the far one's tags over; the cut and the join read each tag at its
    // own position in its own file.
    const FlvBuilder nearContent = Named("near-", 4);
    CFlvFile joined;
    ASSERT_EQ(joined.Open(W(nearContent.Write(Dir() / "near.flv"))), 0);
    ASSERT_EQ(far.Extract(40, 160), 0);
    ASSERT_EQ(joined.Add(&far, true), 0);
    const auto out = Dir() / "past4g_joined.flv";
    ASSERT_EQ(joined.SaveAs(W(out)), 0) << Narrow(joined.GetErrorMessageFormatted());
    std::vector<Bytes> want = Bodies(ParseFlv(nearContent.bytes()), false);
    // The cut keeps the frames from the key frame at 0 (before 40) to 120 and the sound
    // from 0 to 130: every tag that starts before 160.
    for (const ParsedTag& t : expected.tags) {
        if (t.timestamp < 160) {
            want.push_back(t.body);
        }
    }
    const ParsedFlv got = ParseFlv(Slurp(out));
    ASSERT_TRUE(got.complete);
    EXPECT_EQ(Bodies(got, true), want);
}

TEST(FlvIndex, AnUneditedFileKeepsItsStoredTimestampsAndAJoinRenumbersThem)
{
    // The clock steps back after 160 ms and the 32-bit time wraps later: the index keeps the
    // continued time only, and an unedited save takes the stored timestamps from the file.
    const std::vector<uint32_t> stored = {0, 40, 80, 120, 160, 20, 60, 0x7FFF0000u, 0xFFFE0000u, 0x10, 0x38};
    FlvBuilder in(0x01);
    for (size_t i = 0; i < stored.size(); ++i) {
        in.H263(stored[i], i % 4 == 0, "f" + std::to_string(i));
    }
    CFlvFileView f;
    ASSERT_EQ(f.Open(W(in.Write(Dir() / "stamps.flv"))), 0);
    const auto saved = Dir() / "stamps_saved.flv";
    ASSERT_EQ(f.SaveAs(W(saved)), 0);
    EXPECT_EQ(Stamps(ParseFlv(Slurp(saved))), stored);

    // A join renumbers along the continued time: the step back lasts the usual 40 ms, and
    // the wrap is a forward step, so the written timestamps wrap where the time passes 2^32.
    CFlvFile other;
    ASSERT_EQ(other.Open(W(FlvBuilder(0x01).H263(0, true, "x").H263(40, false, "y").Write(Dir() / "stamps2.flv"))), 0);
    ASSERT_EQ(f.Add(&other, true), 0);
    const auto joined = Dir() / "stamps_joined.flv";
    ASSERT_EQ(f.SaveAs(W(joined)), 0);
    const uint32_t t7 = 240 + (0x7FFF0000u - 60);
    const uint32_t t8 = t7 + 0x7FFF0000u;
    const uint32_t t9 = t8 + 0x20010u; // past 2^32: wraps
    std::vector<uint32_t> first = Stamps(ParseFlv(Slurp(joined)));
    ASSERT_EQ(first.size(), stored.size() + 2);
    first.resize(stored.size());
    EXPECT_EQ(first, (std::vector<uint32_t>{0, 40, 80, 120, 160, 200, 240, t7, t8, t9, t9 + 40}));
    EXPECT_LT(t9, t8);
}

TEST(FlvIndex, AFileJoinedToItselfPlaysTwiceAsAJoinOfTwoCopiesDoes)
{
    const FlvBuilder in = Named("", 3);
    const auto path = in.Write(Dir() / "self.flv");
    CFlvFileView self;
    ASSERT_EQ(self.Open(W(path)), 0);
    ASSERT_EQ(self.Add(&self, true), 0);
    CFlvFileView pair;
    CFlvFile copy;
    ASSERT_EQ(pair.Open(W(path)), 0);
    ASSERT_EQ(copy.Open(W(path)), 0);
    ASSERT_EQ(pair.Add(&copy, true), 0);
    // Each part has its own times: the first starts at 0, the second after it.
    EXPECT_EQ(self.TimeStamps(self.GetVideoTagArray()), (std::vector<uint32_t>{0, 40, 80, 120, 160, 200}));
    EXPECT_EQ(self.TimeStamps(self.GetAudioTagArray()), pair.TimeStamps(pair.GetAudioTagArray()));
    const auto a = Dir() / "self_joined.flv";
    const auto b = Dir() / "pair_joined.flv";
    ASSERT_EQ(self.SaveAs(W(a)), 0);
    ASSERT_EQ(pair.SaveAs(W(b)), 0);
    EXPECT_EQ(Slurp(a), Slurp(b));
}

TEST(FlvIndex, TheLendingFileKeepsNoListButStillServesTheBytes)
{
    const FlvBuilder first = Named("one-", 3);
    const FlvBuilder second = Named("two-", 3);
    CFlvFileView joined;
    CFlvFileView lender;
    ASSERT_EQ(joined.Open(W(first.Write(Dir() / "lend1.flv"))), 0);
    ASSERT_EQ(lender.Open(W(second.Write(Dir() / "lend2.flv"))), 0);
    ASSERT_EQ(joined.Add(&lender, true), 0);
    EXPECT_TRUE(lender.GetFlvTagArray().empty());
    EXPECT_TRUE(lender.GetVideoTagArray().empty());
    EXPECT_EQ(joined.GetFlvTagArray().size(), 12u);
    const auto out = Dir() / "lend_joined.flv";
    ASSERT_EQ(joined.SaveAs(W(out)), 0);
    std::vector<Bytes> want = Bodies(ParseFlv(first.bytes()), false);
    for (const Bytes& body : Bodies(ParseFlv(second.bytes()), false)) {
        want.push_back(body);
    }
    EXPECT_EQ(Bodies(ParseFlv(Slurp(out)), true), want);
}

TEST(FlvIndex, ShortCutsGiveTheRestOfTheIndexBackAndStillJoinWhatTheyKept)
{
    // 200 pictures (a key frame every 400 ms) and 200 sound tags; cuts of 400 ms keep a
    // small part of the file, so each cut keeps copies of its own tags only.
    FlvBuilder in(0x05);
    for (uint32_t i = 0; i < 200; ++i) {
        // Named piecewise: GCC 12 warns falsely on a literal + std::to_string here.
        Bytes picture = std::to_string(40 * i);
        picture.insert(picture.begin(), 'v');
        Bytes sound = std::to_string(26 * i);
        sound.insert(sound.begin(), 'a');
        in.H263(40 * i, i % 10 == 0, picture);
        in.Audio(26 * i, sound);
    }
    const auto path = in.Write(Dir() / "short_cuts.flv");
    const ParsedFlv all = ParseFlv(in.bytes());
    // What a cut from start to start + 400 keeps: the pictures from the key frame at start,
    // the sound from the tag that holds start, each tag that starts before the end.
    auto kept = [&](uint32_t start) {
        const uint32_t sound = start / 26 * 26;
        std::vector<Bytes> bodies;
        for (const ParsedTag& t : all.tags) {
            if (t.timestamp < start + 400 && t.timestamp >= (t.type == 9 ? start : sound)) {
                bodies.push_back(t.body);
            }
        }
        return bodies;
    };
    CFlvFileView first;
    CFlvFile second;
    ASSERT_EQ(first.Open(W(path)), 0);
    ASSERT_EQ(second.Open(W(path)), 0);
    ASSERT_EQ(first.Extract(2000, 2400), 0);
    ASSERT_EQ(second.Extract(4000, 4400), 0);
    EXPECT_EQ(first.GetVideoTagArray().size(), 10u);
    const auto cut = Dir() / "short_cut.flv";
    ASSERT_EQ(first.SaveAs(W(cut)), 0);
    EXPECT_EQ(Bodies(ParseFlv(Slurp(cut)), true), kept(2000));

    ASSERT_EQ(first.Add(&second, true), 0);
    const auto joined = Dir() / "short_cuts_joined.flv";
    ASSERT_EQ(first.SaveAs(W(joined)), 0);
    std::vector<Bytes> want = kept(2000);
    for (const Bytes& body : kept(4000)) {
        want.push_back(body);
    }
    EXPECT_EQ(Bodies(ParseFlv(Slurp(joined)), true), want);
    // The sound of the cut starts 24 ms before its first picture, at 0.
    EXPECT_EQ(first.TimeStamps(first.GetAudioTagArray()).front(), 0u);
    EXPECT_EQ(first.TimeStamps(first.GetVideoTagArray()).front(), 24u);
}
