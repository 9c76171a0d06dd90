#include "SectionFormats.h"

#include "core/OpeHost.h"

#ifdef CLIPWERK_HAVE_AVI
#include "AviExtract.h"
#endif
#ifdef CLIPWERK_HAVE_WMV
#include "WmvCutPlan.h"
#include "WmvExtract.h"
#include "WmvSections.h"
#endif
#ifdef CLIPWERK_HAVE_FLV
#include "FlvOps.h"
#endif
#ifdef CLIPWERK_HAVE_MP4
#include "Mp4Ops.h"
#endif

namespace clipwerk::ops {

namespace {

#ifdef CLIPWERK_HAVE_AVI
int RunAvi(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out, int64_t from,
           int64_t to)
{
    CAviExtractOpe ope(host);
    return ope.Run(in, out, from, to);
}
int RunWav(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out, int64_t from,
           int64_t to)
{
    CWavExtractOpe ope(host);
    return ope.Run(in, out, from, to);
}
int RunAviSections(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out,
                   const CSectionRanges& sections)
{
    CAviExtractOpe ope(host);
    return ope.RunSections(in, out, sections);
}
int RunWavSections(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out,
                   const CSectionRanges& sections)
{
    CWavExtractOpe ope(host);
    return ope.RunSections(in, out, sections);
}
#endif
#ifdef CLIPWERK_HAVE_WMV
int RunWmv(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out, int64_t from,
           int64_t to)
{
    CWmvExtractOpe ope(host);
    CFieldTime start;
    CFieldTime end;
    if (const int chosen = ope.ChooseInput(in, start, end); chosen != 0) {
        return chosen;
    }
    // The run keeps the section's samples: where it starts and ends is all it needs of the plan.
    CWmvCut cut;
    if (const int planned = PlanWmvSection(in, from, to, cut, false); planned != 0) {
        return planned;
    }
    return ope.Run(in, out, cut);
}
int RunWmvSections(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out,
                   const CSectionRanges& sections)
{
    CWmvSectionsOpe ope(host);
    return ope.Run(in, out, sections);
}
#endif
#ifdef CLIPWERK_HAVE_FLV
int RunFlv(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out, int64_t from,
           int64_t to)
{
    CFlvExtractOpe ope(host);
    return ope.Run(in, out, from, to);
}
int RunFlvSections(COpeHost& host, const CSectionRunOptions&, const std::wstring& in, const std::wstring& out,
                   const CSectionRanges& sections)
{
    CFlvExtractOpe ope(host);
    return ope.RunSections(in, out, sections);
}
#endif
#ifdef CLIPWERK_HAVE_MP4
int RunMp4(COpeHost& host, const CSectionRunOptions& options, const std::wstring& in, const std::wstring& out,
           int64_t from, int64_t to)
{
    CMp4ExtractOpe ope(host);
    return ope.Run(in, out, from, to, options.keyStart);
}
int RunMp4Sections(COpeHost& host, const CSectionRunOptions& options, const std::wstring& in, const std::wstring& out,
                   const CSectionRanges& sections)
{
    CMp4ExtractOpe ope(host);
    return ope.RunSections(in, out, sections, options.keyStart);
}
#endif

} // namespace

const std::vector<CFormatCut>& FormatCuts()
{
    static const std::vector<CFormatCut> cuts = [] {
        std::vector<CFormatCut> list;
#ifdef CLIPWERK_HAVE_AVI
        list.push_back({"avi", "FILE.avi", PlanAviCut, OpenAviPlanner, RunAvi, true, RunAviSections});
        list.push_back({"wav", "FILE.wav|FILE.avi", PlanWavCut, OpenWavPlanner, RunWav, true, RunWavSections});
#endif
#ifdef CLIPWERK_HAVE_WMV
        list.push_back({"wmv", "FILE.wmv", PlanWmvCut, OpenWmvPlanner, RunWmv, true, RunWmvSections});
        list.push_back({"wma", "FILE.wma", PlanWmvCut, OpenWmvPlanner, RunWmv, true, RunWmvSections});
#endif
#ifdef CLIPWERK_HAVE_FLV
        list.push_back({"flv", "FILE.flv", PlanFlvCut, OpenFlvPlanner, RunFlv, true, RunFlvSections});
#endif
#ifdef CLIPWERK_HAVE_MP4
        list.push_back({"mp4", "FILE.mp4|FILE.mov", PlanMp4Cut, OpenMp4Planner, RunMp4, true, RunMp4Sections});
#endif
        return list;
    }();
    return cuts;
}

const CFormatCut* FindFormatCut(const std::string& format)
{
    for (const CFormatCut& cut : FormatCuts()) {
        if (format == cut.format) {
            return &cut;
        }
    }
    return nullptr;
}

} // namespace clipwerk::ops
