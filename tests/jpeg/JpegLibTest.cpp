// The library boundary: how a library error, a failure inside a callback
// and an exception of the adapter's own code leave a guarded step; and the
// row conversions of files that are not plain colour or gray.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/jpeg/JpegLib.h"
#include "codecs/jpeg/JpegRows.h"
#include "core/Errors.h"

namespace palimora::jpeg {
namespace {

struct ErrorCase {
    const char* name;
    int code;
    bool outOfMemory;  // EOutOfMemory instead of EJpegError
};

class LibraryError : public ::testing::TestWithParam<ErrorCase> {};

// The lambdas have no captures, so they convert to plain function pointers. Their data, the
// library struct and the error code, travels through the void* argument.
struct StepArgs {
    jpeg_decompress_struct* info;
    int code;
};

TEST_P(LibraryError, BecomesTheProgramsException) {
    const ErrorCase& c = GetParam();
    DecompressContext context;
    StepArgs args{&context.Info(), c.code};
    auto raise = [](void* arg) {
        auto* a = static_cast<StepArgs*>(arg);
        // ERREXIT stores the code in the library struct and calls the error manager's exit
        // routine. RunGuarded turns that call into a program exception.
        ERREXIT(a->info, a->code);
    };
    try {
        RunGuarded(context.Errors(), raise, &args);
        ADD_FAILURE() << "no exception";
    } catch (const EOutOfMemory& e) {
        EXPECT_TRUE(c.outOfMemory);
        EXPECT_EQ(typeid(e), typeid(EOutOfMemory));
        EXPECT_EQ(e.Message(), msg::kOutOfMemory);
    } catch (const EJpegError& e) {
        EXPECT_FALSE(c.outOfMemory);
        EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(c.code));
    }
    // The context stays usable: a later step runs normally.
    int ran = 0;
    // A second step through the same error manager proves the failed jump left it usable.
    RunGuarded(context.Errors(), [](void* arg) { ++*static_cast<int*>(arg); }, &ran);
    EXPECT_EQ(ran, 1);
}

INSTANTIATE_TEST_SUITE_P(Jpeg, LibraryError,
                         ::testing::Values(ErrorCase{"NoSoi", JERR_NO_SOI, false},
                                           ErrorCase{"FileWrite", JERR_FILE_WRITE, false},
                                           ErrorCase{"OutOfMemory", JERR_OUT_OF_MEMORY, true},
                                           ErrorCase{"NoBackingStore", JERR_NO_BACKING_STORE, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegLib, WarningsAreDropped) {
    DecompressContext context;
    jpeg_decompress_struct* info = &context.Info();
    // Warnings and trace messages go through the error manager without ending the step. The test
    // passes if nothing is thrown.
    RunGuarded(
        context.Errors(),
        [](void* arg) {
            auto* i = static_cast<jpeg_decompress_struct*>(arg);
            WARNMS(i, JWRN_JPEG_EOF);
            TRACEMS(i, 1, JTRC_EOI);
        },
        info);
}

TEST(JpegLib, OwnExceptionsPassThrough) {
    DecompressContext context;
    // An exception thrown by the program's own code inside the step crosses RunGuarded unchanged,
    // keeping its type.
    EXPECT_THROW(RunGuarded(context.Errors(), [](void*) { throw EReadError(msg::kReadError); }, nullptr),
                 EReadError);
}

struct RowCase {
    const char* name;
    RowForm form;
    int components;
    std::vector<uint8_t> src;  // two pixels
    std::vector<uint8_t> bgr;  // two pixels, B, G, R
};

class RowConversion : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowConversion, GivesBlueGreenRed) {
    const RowCase& c = GetParam();
    // The row is two pixels, six bytes. The seventh byte must stay 0xEE, showing nothing was
    // written past the row.
    std::vector<uint8_t> out(7, 0xEE);  // one guard byte past the row
    ConvertRowToBgr(c.form, c.src.data(), c.components, 2, out.data());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), c.bgr);
    EXPECT_EQ(out[6], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, RowConversion,
    ::testing::Values(
        RowCase{"Cmyk", RowForm::Cmyk, 4, {0, 0, 0, 0, 255, 0, 128, 51}, {255, 255, 255, 102, 204, 0}},
        RowCase{"InvertedCmyk", RowForm::InvertedCmyk, 4, {255, 255, 255, 255, 0, 255, 127, 204},
                {255, 255, 255, 102, 204, 0}},
        RowCase{"Gray", RowForm::Gray, 2, {7, 99, 200, 1}, {7, 7, 7, 200, 200, 200}},
        RowCase{"FirstThree", RowForm::FirstThree, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {3, 2, 1, 8, 7, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora::jpeg
