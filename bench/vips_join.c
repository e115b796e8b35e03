/* The libvips peer for inputs of mixed sizes and band counts, where
 * "vips arrayjoin" (a grid of equal cells that needs equal band counts)
 * cannot make the same picture: joins the inputs side by side (top-aligned)
 * or one under another (left-aligned) on white, drops any alpha band, and
 * saves with libvips' own saver options ("out.png", "out.jpg[Q=70]").
 *
 *     vips_join h|v OUT IN...
 *
 * VIPS_ACCESS=sequential opens the inputs for sequential access. */
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

int main(int argc, char **argv) {
    if (VIPS_INIT(argv[0])) vips_error_exit(NULL);
    if (argc < 4) vips_error_exit("usage: vips_join h|v OUT IN...");
    VipsDirection direction = argv[1][0] == 'h' ? VIPS_DIRECTION_HORIZONTAL : VIPS_DIRECTION_VERTICAL;
    const char *access = getenv("VIPS_ACCESS");
    VipsAccess mode = access && strcmp(access, "sequential") == 0 ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM;
    VipsArrayDouble *white = vips_array_double_newv(1, 255.0);
    VipsImage *joined = NULL;
    for (int i = 3; i < argc; i++) {
        VipsImage *in = vips_image_new_from_file(argv[i], "access", mode, NULL);
        if (!in) vips_error_exit(NULL);
        if (in->Bands == 2 || in->Bands == 4) {
            VipsImage *colour;
            if (vips_extract_band(in, &colour, 0, "n", in->Bands - 1, NULL)) vips_error_exit(NULL);
            g_object_unref(in);
            in = colour;
        }
        if (!joined) {
            joined = in;
            continue;
        }
        VipsImage *out;
        if (vips_join(joined, in, &out, direction, "expand", TRUE, "background", white,
                      "align", VIPS_ALIGN_LOW, NULL))
            vips_error_exit(NULL);
        g_object_unref(joined);
        g_object_unref(in);
        joined = out;
    }
    if (vips_image_write_to_file(joined, argv[2], NULL)) vips_error_exit(NULL);
    g_object_unref(joined);
    vips_area_unref(VIPS_AREA(white));
    vips_shutdown();
    return 0;
}
