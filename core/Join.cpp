/*
 * Joins the listed pictures into one JPEG or PNG. JoinFiles drops missing paths, measures each
 * remaining input for its size and caption, and lays the cells out with LayOut. It then checks the
 * JPEG side limit and picks a row encoder. StreamJoin decodes the inputs row by row into that
 * encoder, which writes either to a caller's stream or to an AtomicFileWriter. The writer's file
 * takes its final name only after the engine returns without error.
 */
#include "core/Join.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/JoinEngine.h"
#include "core/JoinLayout.h"
#include "core/Loader.h"
#include "core/Registry.h"

namespace palimora {

std::string JoinFiles(const std::string& targetPath, FileList& files, const JoinOptions& options) {
    // The caller's list shrinks here, so whatever it shows afterwards matches the files actually
    // joined.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string& path) { return !FileExists(path); }),
                files.end());
    if (files.empty()) return {};

    // Measuring pass: sizes from the headers where a probe can tell them.
    std::vector<EngineInput> inputs;
    // inputs and sizes grow together, so index i of each, and later of layout.cells, always refers
    // to the same file.
    std::vector<PictureSize> sizes;
    {
        TBitmap work;
        for (const auto& path : files) {
            // Cancellation is checked before each probe, and at this point no file has been opened
            // yet.
            if (options.cancel && options.cancel->load()) throw ECancelled(msg::kCancelled);
            // A file removed after the erase above is skipped, so inputs may end up shorter than
            // files.
            if (!FileExists(path)) continue;
            Measured m = MeasureImageFile(path, work, LoadOptions{options.autoRotate});
            if (m.caption && options.onCaption) options.onCaption(*m.caption);
            inputs.push_back({path, {}, m.caption});
            sizes.push_back(m.size);
        }
    }
    JoinLayout layout = LayOut(sizes, ArrangementFor(options.direction, options.layout));
    for (size_t i = 0; i < inputs.size(); ++i) inputs[i].cell = layout.cells[i];
    EngineOptions engine{options.threads, options.onCaption, options.layout.background, options.onProgress,
                         options.cancel, LoadOptions{options.autoRotate}};

    // Nothing was recognised: an empty picture is no result worth a file.
    if (layout.width == 0 || layout.height == 0) {
        if (options.onCaption)
            for (const EngineInput& input : inputs)
                if (input.caption) options.onCaption(*input.caption);
        return {};
    }
    const bool jpeg = options.format == 0;
    if (jpeg && (layout.width > kJpegMaxSide || layout.height > kJpegMaxSide))
        throw EInvalidGraphic(FormatMessage(msg::kJpegTooLarge, {std::to_string(layout.width),
                                                                  std::to_string(layout.height)}));
    RowSinkFactory factory = FindRowSink(jpeg ? EncoderRow::Jpeg : EncoderRow::Png);
    if (!factory) throw EInvalidGraphic(msg::kInvalidPixelFormat);
    if (options.onSize) options.onSize(layout.width, layout.height);

    // A caller's stream takes the rows directly, with no temporary file; the return is empty
    // because no path was written.
    if (options.output) {
        std::unique_ptr<RowSink> sink = factory(*options.output, options.quality);
        sink->Begin(layout.width, layout.height);
        StreamJoin(inputs, layout, sink.get(), nullptr, engine);
        sink->Finish();
        return {};
    }

    // A target that cannot be written is reported only when every input
    // decoded: the same error the inputs would meet first otherwise.
    std::optional<AtomicFileWriter> writer;
    std::unique_ptr<RowSink> sink;
    std::exception_ptr sinkError;
    try {
        // A failure in creating the writer or starting the encoder is only stored; sink stays null
        // so StreamJoin still decodes every input, and their errors come out first.
        writer.emplace(targetPath);
        sink = factory(writer->Stream(), options.quality);
        sink->Begin(layout.width, layout.height);
    } catch (...) {
        sinkError = std::current_exception();
        sink.reset();
    }
    StreamJoin(inputs, layout, sink.get(), sinkError, engine);
    sink->Finish();
    sink.reset();
    if (!options.nextName) {
        // Without nextName, Commit puts the file at targetPath even when one is already there.
        writer->Commit();
        return targetPath;
    }
    std::string name = targetPath;
    // CommitAsNew returning false means the name is taken, so the loop asks nextName for another
    // and tries again.
    while (!writer->CommitAsNew(name)) {
        std::string next = options.nextName(name);
        // Nothing further to try: refuse rather than replace.
        if (next.empty() || next == name) throw EFCreateError(FormatMessage(msg::kFCreate, {name}));
        name = std::move(next);
    }
    return name;
}

}  // namespace palimora
