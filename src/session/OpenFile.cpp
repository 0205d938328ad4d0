#include "session/OpenFile.h"

#include "audio/Volume.h"
#include "mpeg/AnalyseFile.h"
#include "mpeg/MapFile.h"

namespace mivelo {

void AnalyseAndMeasure(TFileModel& model, const uint8_t* view, uint32_t size,
                       const TAnalysisOptions& options, TCaller& caller) {
    AnalyseFile(model, view, size, options, caller);
    // Once the frames are known, while the view is still mapped.
    MeasureEnding(model, view, size, options, caller);
}

TFileModel OpenFile(const std::string& path, const TAnalysisOptions& options, TCaller& caller) {
    TFileModel model;
    model.Path = path;
    const TMappedFile view = MapFile(path, false, &model.FileTime, caller.Messages());
    model.FileSize = view.Size();
    AnalyseAndMeasure(model, view.Data(), view.Size(), options, caller);
    return model;
}

} // namespace mivelo
