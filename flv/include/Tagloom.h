#pragma once

// Tagloom: reads, edits, writes and exports FLV files without decoding anything.
//
// The whole interface is CFlvFile and the callback CFlvProcess. Every operation returns an
// integer code (0 = success); GetErrorMessageFormatted() explains the last failure.
//
// Calling order: construct, Open once; if it returns 0, optionally Add (other opened files,
// each of which must stay alive and open until this file has been saved, as their bytes are
// copied from them) or Extract; then SaveAs, SaveAudio, SaveAVI in any order and as often as
// wanted; finally destroy.
//
// Result codes:
//   9001 opening or creating a file failed (Open, SaveAudio)
//   9002 creating the output FLV failed (SaveAs; also SaveAVI when the output is an input)
//   9003 seek failed             9004 position query failed     9005 read failed
//   9006 creating the AVI file failed
//   9010 reading the header failed                9011 not an FLV file
//   9012 header announces neither audio nor video 9013 loading a tag failed (also a file of
//        256 TiB or more, or of more tags than 32 bits number)
//   9014 content does not agree with the header   9015 only one audio tag
//   9016 only one video tag      9017 writing the header failed
//   9018 writing a PreviousTagSize failed         9019 writing the metadata tag failed
//   9020 writing a tag failed (also any write failure of the MP3 or AVI output)
//   9021 joining refused         9022 start time after end time
//   9023 no video key frame at or after the start 9024 no audio at the start (neither is
//        raised any more: a cut starts at the key frame before, and may lack one stream)
//   9025 the content cannot be written in the asked form (checked before the output exists):
//        SaveAVI: a video codec other than Sorenson H.263, VP6, VP6 with alpha or H.264, or
//        H.264 without its sequence header; SaveAudio: a sound format that no plain sound
//        file holds as it is, or one that changes in the middle
//   9026 the section holds no tag

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The library is built with hidden symbols; only these two classes are exported.
#define TAGLOOM_API __attribute__((visibility("default")))

// Where Extract lands, told before anything changes, in milliseconds of the file's timeline.
struct CFlvCutPlan {
    int64_t startMs = 0; // the first kept key frame (without video: the first sound tag)
    int64_t endMs = 0;   // the end of the last kept tag of either stream
    bool startsBeforeAskedTime = false; // moved back to the key frame (or sound tag) before it
    bool hasVideo = false;
    bool hasAudio = false;
    int64_t videoFrames = 0;
    int64_t audioFrames = 0;
    int64_t bytes = 0; // the size of the FLV that SaveAs then writes
};

// One video tag as stored, for showing its picture: where its body lies in the file (the
// video header byte first) and its place on the file's timeline.
struct CFlvVideoTagInfo {
    int64_t timeMs = 0;
    uint64_t bodyOffset = 0;
    uint32_t bodySize = 0;
    bool keyFrame = false;
};

class CFlvHeader;
class CFlvMetaData;
class CFlvTag;

// Implemented by the caller to follow a long operation and stop it.
class TAGLOOM_API CFlvProcess {
public:
    // Called after each tag of the working list has been handled, with the 0-based index of
    // that tag and the number of tags. Returning true stops the operation at once; it then
    // reports 0.
    virtual bool OnProgress(int index, int count) = 0;

protected:
    ~CFlvProcess() = default;
};

class TAGLOOM_API CFlvFile {
public:
    CFlvFile();
    virtual ~CFlvFile();
    CFlvFile(const CFlvFile&) = delete;
    CFlvFile& operator=(const CFlvFile&) = delete;

    // Reads the tag structure of the file; payloads stay in the file. Its descriptor is given
    // back afterwards and the file reopened, and checked to be the same file (device and
    // inode), while payloads are copied: a join of any number of files keeps one open.
    int Open(const std::wstring& path);
    // Closes the source file; nothing else is freed. No payload can be read afterwards.
    void Close();
    // Writes the working tags as a new FLV with a rebuilt onMetaData tag.
    int SaveAs(const std::wstring& path, CFlvProcess* process = nullptr);
    // Appends the tags of another opened file, which gives them over: afterwards it holds no
    // tag of its own (saving it writes none), but it must outlive the save, as the tags' bytes
    // are read from its file. A file added to itself is appended as a copy of its tags.
    // With checkFormat, files whose sound or picture formats differ are refused (9021); so
    // is a join beyond about a million files (the index numbers its tags in 32 bits).
    int Add(CFlvFile* other, bool checkFormat);
    // Keeps the tags between two times in milliseconds: from the key frame at or before the
    // start (the sound from the tag that holds that frame's time) to every tag of every
    // stream whose time starts before the end; timestamps are renumbered from 0. A range
    // that holds no tag changes nothing and gives 9026 (start after end: 9022).
    int Extract(unsigned int startMs, unsigned int endMs);
    // What Extract with these times would keep, without changing anything; same codes.
    int PlanExtract(unsigned int startMs, unsigned int endMs, CFlvCutPlan& plan) const;
    // Writes the sound as a plain sound file: MP3 as the frames one after another, AAC as
    // ADTS (each raw frame behind its own header, from the sequence header), linear PCM and
    // G.711 as a WAV file (G.711 always at 8 kHz). No audio tag gives an empty file. Other
    // formats are refused with 9025 before the file is created.
    int SaveAudio(const std::wstring& path, CFlvProcess* process = nullptr);
    // Writes the video frames as a single-stream AVI file: Sorenson H.263 and VP6 (with or
    // without alpha) as stored, H.264 as Annex B frames with the parameter sets in front of
    // every key frame. A video planned near or past 4 GiB (what one RIFF can describe) is
    // laid out as OpenDML, in RIFF extents of at most 1 GiB; other codecs are refused with 9025.
    int SaveAVI(const std::wstring& path, CFlvProcess* process = nullptr);
    // The video tags of the opened file in file order, codec configurations included: what
    // a decoder reads to show the pictures that a cut copies.
    int GetVideoTags(std::vector<CFlvVideoTagInfo>& tags) const;
    // The most recent failure, then "詳細エラー:" and the inner causes down to the root.
    std::wstring GetErrorMessageFormatted() const;
    // Whether the messages of failures from now on are English; they are Japanese unless
    // this is set (for the whole process).
    static void SetMessagesInEnglish(bool english);

    // Whether the saves of this process may replace a file that is under the output name
    // (true, the default: it is replaced once the new file is complete). With false an
    // existing name is refused and one that appears during a save is never replaced.
    static void SetOutputReplacing(bool replacing);

protected:
    // The lists of tags for a derived class, made as tag pointers when asked for. A tag
    // stays where it is until the next Extract or Add: a short cut copies what it keeps and
    // gives the rest back, and a join takes the other file's tags over.
    CFlvHeader* GetFlvHeader() const;
    CFlvMetaData* GetFlvMetaData() const;
    const std::vector<CFlvTag*>& GetFlvTagArray() const;
    const std::vector<CFlvTag*>& GetVideoTagArray() const;
    const std::vector<CFlvTag*>& GetAudioTagArray() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
