// Reading the GIF container: signature, block sequence and its warnings,
// frames and their extensions, the failures and their texts.
#include <gtest/gtest.h>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifInput.h"
#include "core/Errors.h"
#include "gif/GifBuilder.h"
#include "gif/GifTestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::GifBuilder;
using testing::LoadGif;
using Warnings = std::vector<std::string>;

// Screen 4 x 2 with 4 global colours, one 4 x 2 frame.
GifBuilder Start(const char* signature = "GIF89a") { return GifBuilder().Header(4, 2, 4, signature); }
// Appends a 4 x 2 frame at the origin with no local table; indices 0..3 are coded at minimum code
// size 2 to match the four global colours.
GifBuilder& Frame(GifBuilder& b) { return b.Image(0, 0, 4, 2).Pixels({0, 1, 2, 3, 3, 2, 1, 0}, 2); }
Bytes OneFrame(const char* signature = "GIF89a") {
    GifBuilder b = Start(signature);
    return Frame(b).Trailer().Take();
}

// Returns the message of an exception of type E; any other exception comes back with an "other
// exception: " prefix, and a successful load gives "no failure", so every mismatch shows in the
// EXPECT.
template <class E>
std::string FailureOf(const Bytes& bytes) {
    try {
        LoadGif(bytes);
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no failure";
}

struct SignatureCase {
    const char* name;
    Bytes bytes;
    const char* failure;  // null: loads with one frame
};

class GifSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(GifSignature, AcceptsOrRejects) {
    const SignatureCase& c = GetParam();
    if (c.failure) {
        EXPECT_EQ(FailureOf<EGifError>(c.bytes), c.failure);
    } else {
        auto gif = LoadGif(c.bytes);
        EXPECT_EQ(gif->picture->Frames.Count(), 1u);
        EXPECT_EQ(gif->picture->Width(), 4);
        EXPECT_EQ(gif->picture->Height(), 2);
        EXPECT_TRUE(gif->warnings.empty());
    }
}

// Returns bytes from index from up to to, with to clamped to the size, so SIZE_MAX means up to the
// end.
Bytes Cut(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(std::min(to, bytes.size())));
}

Bytes Prefixed(Bytes prefix, const Bytes& rest) {
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    return prefix;
}

// The signature is found after a four-byte prefix but not after a three-byte one, and lower case
// and other version bytes are accepted. Cut points: 10 ends inside the screen descriptor (6 + 7 =
// 13 bytes), 20 inside the 12-byte global table (bytes 13 to 25), 30 inside the 10-byte image
// descriptor (25 to 35).
INSTANTIATE_TEST_SUITE_P(
    Cases, GifSignature,
    ::testing::Values(SignatureCase{"Upper89a", OneFrame(), nullptr},
                      SignatureCase{"Lower89a", OneFrame("gif89a"), nullptr},
                      SignatureCase{"Version87a", OneFrame("GIF87a"), nullptr},
                      SignatureCase{"Version90z", OneFrame("GIF90z"), nullptr},
                      SignatureCase{"FourBytePrefix", Prefixed({1, 2, 3, 4}, OneFrame()), nullptr},
                      SignatureCase{"ThreeBytePrefix", Prefixed({1, 2, 3}, OneFrame()), "Invalid GIF signature"},
                      SignatureCase{"NotGif", Prefixed({'X'}, Cut(OneFrame(), 1, SIZE_MAX)),
                                    "Invalid GIF signature"},
                      SignatureCase{"FiveBytes", Bytes{'G', 'I', 'F', '8', '9'}, "Premature end of data"},
                      SignatureCase{"CutScreenDescriptor", Cut(OneFrame(), 0, 10),
                                    "Premature end of data"},
                      SignatureCase{"CutGlobalTable", Cut(OneFrame(), 0, 20),
                                    "Premature end of data"},
                      SignatureCase{"CutImageDescriptor", Cut(OneFrame(), 0, 30),
                                    "Premature end of data"}),
    [](const auto& info) { return std::string(info.param.name); });

// The version bytes are not checked, so "GIF is" passes as a signature; the next seven bytes act
// as the screen descriptor, and the byte after them is no known block, which ends reading with two
// warnings and no frames.
TEST(GifContainer, TextStartingWithGifLoadsWithoutFrames) {
    Bytes text{'G', 'I', 'F', ' ', 'i', 's', ' ', 'a', ' ', 'f', 'o', 'r', 'm', 'a', 't'};
    auto gif = LoadGif(text);
    EXPECT_EQ(gif->picture->Frames.Count(), 0u);
    EXPECT_TRUE(gif->picture->Empty());
    EXPECT_EQ(gif->warnings, (Warnings{"Unknown GIF block type", "Invalid Image trailer"}));
}

// The stray 0x99 stops the block loop, so the frame after it is never read: one frame and the same
// two warnings.
TEST(GifContainer, StrayByteEndsTheSequenceWithTwoWarningsAndKeepsFrames) {
    GifBuilder b = Start();
    Frame(b).Raw({0x99});
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    EXPECT_EQ(gif->picture->Frames.Count(), 1u);
    EXPECT_EQ(gif->warnings, (Warnings{"Unknown GIF block type", "Invalid Image trailer"}));
}

// Zero bytes where a block introducer is expected are skipped without a warning, and data that
// ends without the trailer gives no warning either.
TEST(GifContainer, ZeroBytesBetweenBlocksAreSkippedAndMissingTrailerIsQuiet) {
    GifBuilder b = Start();
    b.Raw({0, 0});
    Frame(b).Raw({0, 0, 0});
    Frame(b);
    auto gif = LoadGif(b.Take());
    EXPECT_EQ(gif->picture->Frames.Count(), 2u);
    EXPECT_TRUE(gif->warnings.empty());
}

// An unknown extension label fails the load rather than warning; a lone 0x21 at the end, with no
// label to read, reports the same text.
TEST(GifContainer, UnknownExtensionLabelFailsTheLoad) {
    GifBuilder b = Start();
    b.Raw({0x21, 0x02, 1, 0, 0});
    Frame(b).Trailer();
    EXPECT_EQ(FailureOf<EGifError>(b.Take()), "Unknown extension type");
    EXPECT_EQ(FailureOf<EGifError>(Start().Raw({0x21}).Take()), "Unknown extension type");
}

// A failed load puts the stream back where it was and keeps the frames read before the failure; a
// later good load replaces them and leaves the stream at the end of the data.
TEST(GifContainer, FailureKeepsEarlierFramesAndRestoresThePosition) {
    GifBuilder b = Start();
    Frame(b).Raw({0x21, 0x02, 0});
    Bytes bytes = b.Take();
    TGifPicture picture;
    TMemoryStream stream(bytes);
    stream.SetPosition(0);
    EXPECT_THROW(picture.LoadFromStream(stream), EGifError);
    EXPECT_EQ(stream.Position(), 0u);
    EXPECT_EQ(picture.Frames.Count(), 1u);
    // A second load replaces everything.
    Bytes good = OneFrame();
    TMemoryStream second(good);
    picture.LoadFromStream(second);
    EXPECT_EQ(picture.Frames.Count(), 1u);
    EXPECT_EQ(second.Position(), good.size());
}

// A comment after the last image opens a new frame, kept as an empty frame whose only item is the
// comment extension.
TEST(GifContainer, CommentBeforeTrailerMakesAnEmptyLastFrame) {
    GifBuilder b = Start();
    Frame(b).Comment("made by hand").Trailer();
    auto gif = LoadGif(b.Take());
    ASSERT_EQ(gif->picture->Frames.Count(), 2u);
    const TGifFrame& last = gif->picture->Frames[1];
    EXPECT_TRUE(last.Empty());
    ASSERT_EQ(last.ExtensionItems.Count(), 1u);
    auto* comment = dynamic_cast<TGifCommentExtension*>(&last.ExtensionItems[0]);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Lines, std::vector<std::string>{"made by hand"});
}

// The zero after the control extension counts as a bad introducer: the extension stays on an empty
// first frame with its transparency, and the image lands in a second frame without it.
TEST(GifContainer, ZeroBetweenControlExtensionAndImageSplitsTheFrame) {
    GifBuilder b = Start();
    b.GraphicControl(true, 2).Raw({0});
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    ASSERT_EQ(gif->picture->Frames.Count(), 2u);
    const TGifFrame& first = gif->picture->Frames[0];
    EXPECT_TRUE(first.Empty());
    EXPECT_TRUE(first.HasTransparency);
    EXPECT_EQ(first.ExtensionItems.Count(), 1u);
    EXPECT_FALSE(gif->picture->Frames[1].HasTransparency);
    EXPECT_EQ(gif->warnings, Warnings{"Invalid extension introducer"});
}

// The first control extension (delay 250, not transparent) stays as ControlExtension and first
// item, yet HasTransparency is true, so the second extension's transparent flag still reaches the
// frame.
TEST(GifContainer, ControlExtensionSetsTransparencyAndTheFirstOneStays) {
    GifBuilder b = Start();
    b.GraphicControl(false, 1, 250).GraphicControl(true, 3);
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    const TGifFrame& frame = gif->picture->Frames[0];
    ASSERT_NE(frame.ControlExtension, nullptr);
    EXPECT_EQ(frame.ControlExtension->DelayTime(), 250);
    EXPECT_EQ(frame.ControlExtension, &frame.ExtensionItems[0]);
    EXPECT_TRUE(frame.HasTransparency);
}

// The cut after the packed byte only warns; the frame it opened is kept, and the transparent flag
// set in that packed byte does not reach it.
TEST(GifContainer, ControlExtensionCutByTheEndWarns) {
    auto gif = LoadGif(Start().Raw({0x21, 0xF9, 4, 1}).Take());
    ASSERT_EQ(gif->picture->Frames.Count(), 1u);
    EXPECT_FALSE(gif->picture->Frames[0].HasTransparency);
    EXPECT_EQ(gif->warnings, Warnings{"Premature end of data"});
}

// A zero width makes the frame take the whole 4 x 2 screen size, height 5 included, so all 8
// encoded pixels are used.
TEST(GifContainer, ZeroSizedFrameTakesTheScreenSizeWithAWarning) {
    Bytes pixels(8, 1);
    auto gif = LoadGif(Start().Image(1, 1, 0, 5).Pixels(pixels, 2).Trailer().Take());
    const TGifFrame& frame = gif->picture->Frames[0];
    EXPECT_EQ(frame.Width(), 4);
    EXPECT_EQ(frame.Height(), 2);
    EXPECT_EQ(testing::FramePixels(frame), pixels);
    EXPECT_EQ(gif->warnings, Warnings{"Image exceeds Logical Screen size"});
}

// A 200-wide frame at left 100 ends at 300, past the 150-wide screen, yet keeps its place and size
// with no warning, unlike the zero-size case.
TEST(GifContainer, FrameReachingPastTheScreenIsKept) {
    auto gif = LoadGif(GifBuilder().Header(150, 10, 2).Image(100, 0, 200, 1).Pixels(Bytes(200, 1), 2).Trailer().Take());
    const TGifFrame& frame = gif->picture->Frames[0];
    EXPECT_EQ(frame.Left(), 100);
    EXPECT_EQ(frame.Width(), 200);
    EXPECT_TRUE(gif->warnings.empty());
}

// Eight local entries take over from the four global ones, and the table's capacity rounds up to
// 16.
TEST(GifContainer, LocalColorTableIsTheActiveOne) {
    auto gif = LoadGif(Start().Image(0, 0, 4, 2, 8).Pixels(Bytes(8, 7), 3).Trailer().Take());
    const TGifFrame& frame = gif->picture->Frames[0];
    EXPECT_EQ(frame.LocalColors.EntryCount(), 8);
    EXPECT_EQ(&frame.ActiveColorMap(), &frame.LocalColors);
    EXPECT_EQ(frame.LocalColors.Capacity(), 16);
}

// Returns the first frame's only extension as T, or null when there is no frame, when it holds
// other than exactly one extension, or when that extension is another type.
template <class T>
const T* OnlyExtension(const testing::LoadedGif& gif) {
    if (gif.picture->Frames.Count() == 0 || gif.picture->Frames[0].ExtensionItems.Count() != 1) return nullptr;
    return dynamic_cast<const T*>(&gif.picture->Frames[0].ExtensionItems[0]);
}

// NETSCAPE sub-block 1, 5, 0 gives id 1 and repeat count 5 little-endian. ANIMEXTS sub-block 2,
// 0x10, 0x20, 0, 0 gives buffer bytes 0x2010 from four bytes, and 1, 2, 1, 9 gives repeat 0x0102;
// the extra 9 is ignored.
TEST(GifContainer, LoopExtensionsGiveRepeatCountAndBufferSize) {
    GifBuilder b = Start();
    b.Application(11, "NETSCAPE2.0", {{1, 5, 0}});
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    const auto* loop = OnlyExtension<TGifLoopExtension>(*gif);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->RepeatCount, 5);

    GifBuilder c = Start();
    c.Application(11, "ANIMEXTS1.0", {{2, 0x10, 0x20, 0, 0}, {1, 2, 1, 9}});
    Frame(c).Trailer();
    auto other = LoadGif(c.Take());
    const auto* loop2 = OnlyExtension<TGifLoopExtension>(*other);
    ASSERT_NE(loop2, nullptr);
    EXPECT_EQ(loop2->BufferBytes, 0x2010u);
    EXPECT_EQ(loop2->RepeatCount, 0x0102);
    EXPECT_EQ(other->picture->Frames.Count(), 1u);
}

// The identifier match is case-sensitive, so lower-case netscape2.0 becomes an unknown application
// extension that keeps each data sub-block as read.
TEST(GifContainer, IdentifierLookupIsExactAndUnknownOnesKeepTheirBlocks) {
    GifBuilder b = Start();
    b.Application(11, "netscape2.0", {{1, 5, 0}, {7, 7}});
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    const auto* unknown = OnlyExtension<TGifUnknownAppExtension>(*gif);
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->DataBlocks.size(), 2u);
    EXPECT_EQ(unknown->DataBlocks[0].data, (Bytes{1, 5, 0}));
    EXPECT_EQ(unknown->DataBlocks[1].data, (Bytes{7, 7}));
}

// With block size 10 the identifier comes out eleven bytes long, the eleventh being the size byte
// 2 of the first sub-block, and that sub-block is still read as 9, 9.
TEST(GifContainer, TenByteApplicationBlockBorrowsTheNextByte) {
    GifBuilder b = Start();
    b.Application(10, "ABCDEFGHIJ", {{9, 9}});
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    const auto* unknown = OnlyExtension<TGifUnknownAppExtension>(*gif);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(std::string(unknown->Identifier.begin(), unknown->Identifier.end()), std::string("ABCDEFGHIJ\x02"));
    ASSERT_EQ(unknown->DataBlocks.size(), 1u);
    EXPECT_EQ(unknown->DataBlocks[0].data, (Bytes{9, 9}));
}

struct FailureCase {
    const char* name;
    Bytes bytes;
    const char* failure;
};

class GifExtensionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GifExtensionFailure, FailsTheLoad) {
    EXPECT_EQ(FailureOf<EGifError>(GetParam().bytes), GetParam().failure);
}

Bytes WithApp(uint8_t blockSize, const char* id, const std::vector<Bytes>& blocks) {
    GifBuilder b = Start();
    b.Application(blockSize, id, blocks);
    return Frame(b).Trailer().Take();
}

// Block sizes 8 and 12 fail with different texts. The loop sub-blocks 1, 5 and 2, 1, 2, 3 are each
// one byte short of the two and four bytes read in the loop test above. A block cut before its
// size byte, or a ten-byte block cut early, reports an unknown type, while an eleven-byte
// identifier cut reports a premature end.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifExtensionFailure,
    ::testing::Values(
        FailureCase{"AppBlockSize8", WithApp(8, "NETSCAPE", {}), "Unsupported Application Extension block size"},
        FailureCase{"AppBlockSize12", WithApp(12, "NETSCAPE2.0x", {}),
                    "Unsupported Application Extension block size: larger than 11"},
        FailureCase{"LoopRepeatTooShort", WithApp(11, "NETSCAPE2.0", {{1, 5}}), "Invalid GIF data"},
        FailureCase{"LoopBufferTooShort", WithApp(11, "NETSCAPE2.0", {{2, 1, 2, 3}}), "Invalid GIF data"},
        FailureCase{"AppBlockSizeMissing", Start().Raw({0x21, 0xFF}).Take(), "Unknown extension type"},
        FailureCase{"AppTenByteBlockCut", Start().Raw({0x21, 0xFF, 10, 'A', 'B'}).Take(), "Unknown extension type"},
        FailureCase{"AppIdentifierCut", Start().Raw({0x21, 0xFF, 11, 'A', 'B'}).Take(), "Premature end of data"},
        FailureCase{"CommentSubBlockCut", Start().Raw({0x21, 0xFE, 5, 'a'}).Take(), "Premature end of data"},
        FailureCase{"PlainTextRecordCut", Start().Raw({0x21, 0x01, 12, 0, 0}).Take(), "Premature end of data"}),
    [](const auto& info) { return std::string(info.param.name); });

// Record() starts with the block size byte 12, so index 5 is 30, the low byte of the third field.
// The first sub-block a, 0, b yields just "a", so a zero byte ends a line's text.
TEST(GifContainer, PlainTextExtensionKeepsRecordAndLines) {
    GifBuilder b = Start();
    b.Raw({0x21, 0x01, 12, 1, 0, 2, 0, 30, 0, 8, 0, 6, 8, 1, 0}).Raw({3, 'a', 0, 'b', 2, 'c', 'd', 0});
    Frame(b).Trailer();
    auto gif = LoadGif(b.Take());
    const auto* text = OnlyExtension<TGifTextExtension>(*gif);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Record()[5], 30);
    EXPECT_EQ(text->Lines, (std::vector<std::string>{"a", "cd"}));
}

// ReadExact raises a GIF error for a short read, not the stream's own read error.
TEST(GifContainer, ReadExactFailsShortReads) {
    Bytes three{1, 2, 3};
    TMemoryStream stream(three);
    GifInput input(stream);
    uint8_t buffer[4];
    try {
        ReadExact(input, buffer, 4);
        FAIL() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Premature end of data");
    }
}

// Capacity grows in steps, 2 to 16, 33 to 64 and 255 to 256, and never shrinks when a smaller size
// is asked for.
TEST(GifContainer, ColorMapCapacityGrowsInSteps) {
    TGifColorMap map;
    map.EnsureCapacity(2);
    EXPECT_EQ(map.Capacity(), 16);
    map.EnsureCapacity(33);
    EXPECT_EQ(map.Capacity(), 64);
    map.EnsureCapacity(20);
    EXPECT_EQ(map.Capacity(), 64);
    map.EnsureCapacity(255);
    EXPECT_EQ(map.Capacity(), 256);
}

// For the comment class the input stays at 0. For the application class it reads the size byte and
// the 11-byte identifier (12 bytes) and picks the loop class.
TEST(GifContainer, RefineClassLooksAheadOnlyForApplicationExtensions) {
    Bytes bytes{11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    TMemoryStream stream(bytes);
    GifInput input(stream);
    EXPECT_EQ(RefineClass(kGifCommentExtensionClass, input), &kGifCommentExtensionClass);
    EXPECT_EQ(input.Position(), 0u);
    EXPECT_EQ(RefineClass(kGifAppExtensionClass, input), &kGifLoopExtensionClass);
    EXPECT_EQ(input.Position(), 12u);
    // The loop class reads on: a sub-block size of 3 is no block size.
    EXPECT_EQ(RefineClass(kGifLoopExtensionClass, input), &kGifLoopExtensionClass);
    EXPECT_EQ(input.Position(), 12u);
    // Label 0x02 has no class, matching the load failure for that label above, while 0xF9 maps to
    // the graphic control class.
    EXPECT_EQ(LookupExtensionClass(0x02), nullptr);
    EXPECT_EQ(LookupExtensionClass(0xF9), &kGifGraphicControlExtensionClass);
}

}  // namespace
}  // namespace palimora
