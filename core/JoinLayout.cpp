/*
 * Computes the joined picture's size, each input's cell and the background rectangles that no cell
 * covers. LayOut works in axis-neutral terms, along a line and across it; the alongOf and acrossOf
 * lambdas and the final swap in each cell and rectangle turn these into x and y for the chosen
 * direction. It first groups the non-empty pictures into lines and measures each line. It then
 * walks the lines again to place the cells and record every margin, spacing strip and short-line
 * end as a gap. Sums are kept in int64_t and checked against the int32_t range before they are
 * narrowed.
 */
#include "core/JoinLayout.h"

#include <algorithm>
#include <limits>

#include "core/Errors.h"

namespace palimora {

namespace {

// Raises EOutOfResources instead of letting a total wrap when it is narrowed; LayOut also calls it
// purely as a check and drops the result.
int32_t Checked(int64_t total) {
    if (total > std::numeric_limits<int32_t>::max()) throw EOutOfResources(msg::kOutOfResources);
    return static_cast<int32_t>(total);
}

// A negative side counts as empty too, so such a picture gets no cell and no place in a line.
bool Empty(const PictureSize& size) { return size.width <= 0 || size.height <= 0; }

// One line of pictures, measured along and across the joining axis.
struct Line {
    size_t first = 0;    // index into the non-empty pictures
    size_t count = 0;
    int64_t along = 0;   // pictures and the spacing between them
    int64_t across = 0;  // the deepest picture
};

// A rectangle in (along, across) terms, turned into x and y by the axis.
struct AxisRect {
    int64_t along, across, alongLength, acrossLength;
};

}  // namespace

// Any nonzero direction means side by side; each setting is clamped into its range, so an align of
// 7 becomes End and a spacing of -3 becomes 0.
LayoutOptions ArrangementFor(int direction, const LayoutSettings& layout) {
    constexpr int kLastAlign = static_cast<int>(Align::End);
    LayoutOptions arrangement;
    arrangement.sideBySide = direction != 0;
    arrangement.align = static_cast<Align>(std::clamp(layout.align, 0, kLastAlign));
    arrangement.spacing = std::clamp(layout.spacing, 0, kMaxLayoutPixels);
    arrangement.margin = std::clamp(layout.margin, 0, kMaxLayoutPixels);
    arrangement.wrapAfter = std::clamp(layout.wrapAfter, 0, kMaxWrapAfter);
    return arrangement;
}

JoinLayout LayOut(const std::vector<PictureSize>& sizes, const LayoutOptions& options) {
    const bool side = options.sideBySide;
    // Clamped again because LayOut may be given options that did not come from ArrangementFor.
    const int64_t spacing = std::max(0, options.spacing);
    const int64_t margin = std::max(0, options.margin);
    auto alongOf = [&](const PictureSize& s) -> int64_t { return side ? s.width : s.height; };
    auto acrossOf = [&](const PictureSize& s) -> int64_t { return side ? s.height : s.width; };

    std::vector<size_t> shown;  // indices of the pictures that add something
    for (size_t i = 0; i < sizes.size(); ++i)
        if (!Empty(sizes[i])) shown.push_back(i);
    JoinLayout layout;
    // Cells are sized for every input so that indices match the input list; empty inputs keep the
    // zero cell, and with nothing shown the layout is 0 x 0 with no background.
    layout.cells.resize(sizes.size());
    if (shown.empty()) return layout;

    // With wrapAfter 0 all shown pictures share one line; 5 pictures with wrapAfter 2 give lines
    // of 2, 2 and 1.
    const size_t perLine = options.wrapAfter > 0 ? static_cast<size_t>(options.wrapAfter) : shown.size();
    std::vector<Line> lines;
    for (size_t at = 0; at < shown.size(); at += perLine) {
        Line line{at, std::min(perLine, shown.size() - at), 0, 0};
        for (size_t k = 0; k < line.count; ++k) {
            const PictureSize& s = sizes[shown[at + k]];
            line.along += alongOf(s) + (k > 0 ? spacing : 0);
            line.across = std::max(line.across, acrossOf(s));
            Checked(line.along);
        }
        lines.push_back(line);
    }
    // innerAlong is the longest line; innerAcross adds up the line depths plus the spacing between
    // lines.
    int64_t innerAlong = 0, innerAcross = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        innerAlong = std::max(innerAlong, lines[l].along);
        innerAcross += lines[l].across + (l > 0 ? spacing : 0);
        Checked(innerAcross);
    }
    // Margins lie on both sides: an innerAlong of 190 with margin 5 gives 200.
    const int64_t totalAlong = innerAlong + 2 * margin;
    const int64_t totalAcross = innerAcross + 2 * margin;
    layout.width = Checked(side ? totalAlong : totalAcross);
    layout.height = Checked(side ? totalAcross : totalAlong);

    std::vector<AxisRect> gaps;
    auto gap = [&](int64_t along, int64_t across, int64_t alongLength, int64_t acrossLength) {
        if (alongLength > 0 && acrossLength > 0) gaps.push_back({along, across, alongLength, acrossLength});
    };
    // The strips at the line starts and ends span only innerAcross, so the corners are not counted
    // twice; gap drops zero-sized strips, so margin 0 adds none.
    gap(0, 0, totalAlong, margin);                           // before the first line
    gap(0, totalAcross - margin, totalAlong, margin);        // after the last line
    gap(0, margin, margin, innerAcross);                     // before every line's start
    gap(totalAlong - margin, margin, margin, innerAcross);   // after every line's end
    int64_t lineStart = margin;
    for (size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        // lineStart has already moved past the previous line and the spacing, so the strip sits
        // just above it.
        if (l > 0) gap(margin, lineStart - spacing, innerAlong, spacing);
        int64_t along = margin;
        for (size_t k = 0; k < line.count; ++k) {
            const size_t index = shown[line.first + k];
            const PictureSize& s = sizes[index];
            if (k > 0) {
                gap(along, lineStart, spacing, line.across);
                along += spacing;
            }
            const int64_t depth = acrossOf(s);
            const int64_t slack = line.across - depth;
            const int64_t offset = options.align == Align::Centre ? slack / 2
                                   : options.align == Align::End  ? slack
                                                                  : 0;
            // The cell spans the whole line depth; the picture's offset goes into pictureY when
            // side by side and into pictureX otherwise.
            Cell& cell = layout.cells[index];
            const int64_t length = alongOf(s);
            if (side) {
                cell = {static_cast<int32_t>(along), static_cast<int32_t>(lineStart), static_cast<int32_t>(length),
                        static_cast<int32_t>(line.across), 0, static_cast<int32_t>(offset)};
            } else {
                cell = {static_cast<int32_t>(lineStart), static_cast<int32_t>(along), static_cast<int32_t>(line.across),
                        static_cast<int32_t>(length), static_cast<int32_t>(offset), 0};
            }
            along += length;
        }
        // Fills the rest of a shorter line up to innerAlong: with margin 5 and innerAlong 190, a
        // line ending at 105 leaves a gap 90 long, and the longest line leaves 0, which gap drops.
        gap(along, lineStart, margin + innerAlong - along, line.across);  // a short line's end
        lineStart += line.across + spacing;
    }
    // Each gap is turned into x and y the same way the cells were.
    for (const AxisRect& g : gaps) {
        Rect r = side ? Rect{static_cast<int32_t>(g.along), static_cast<int32_t>(g.across),
                             static_cast<int32_t>(g.alongLength), static_cast<int32_t>(g.acrossLength)}
                      : Rect{static_cast<int32_t>(g.across), static_cast<int32_t>(g.along),
                             static_cast<int32_t>(g.acrossLength), static_cast<int32_t>(g.alongLength)};
        layout.background.push_back(r);
    }
    return layout;
}

}  // namespace palimora
