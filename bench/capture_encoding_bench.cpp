// The capture's picture encoders against the plain use of the standard libraries on the same pictures,
// side by side in one run (bench/capture_encoding.sh):
//   speed   the shot PNG of a 5120 × 2880 screen-like crop against libpng at level 1 with all filters; the
//           shot of a photograph-like crop (PNG given up early, then JPEG quality 90) against TurboJPEG
//           quality 90 alone; the screen's data URL (JPEG quality 82 + base64) against TurboJPEG quality
//           82 plus the table base64 encoder.
//   memory  the peak resident memory of a whole capture, one 5K frame held and eight 5K shots held as
//           data URLs, against the sum of those pictures' sizes. Run once per figure, in a fresh process.
// It prints medians and ratios; it fails only when it cannot measure (an encoder error, a PNG that does
// not decode to the picture).
#include "capture/encoding/png_encoder.h"
#include "capture/encoding/shot_encoder.h"
#include "median.h"
#include "peak_memory.h"
#include "shared/data_url.h"
#include "synthetic_pictures.h"
#include "webshell/core/base64.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <png.h>
#include <string>
#include <string_view>
#include <turbojpeg.h>
#include <vector>

namespace {

namespace pictures = kestmor::test_pictures;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t screen_width = 5120;
constexpr std::uint32_t screen_height = 2880;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "capture_encoding_bench: %s\n", why.c_str());
    std::exit(1);
}

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The median time in milliseconds of `runs` calls, after one call to warm up; with `cpu_ms`, also the
// median processor time that the calls took on all threads, which a busy machine moves less.
double median_ms(int runs, const std::function<void()>& call, double* cpu_ms = nullptr) {
    call();
    std::vector<double> times;
    std::vector<double> cpu_times;
    for (int run = 0; run < runs; ++run) {
        const double cpu_start = process_cpu_ms();
        const auto start = Clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu_times.push_back(process_cpu_ms() - cpu_start);
    }
    if (cpu_ms) {
        *cpu_ms = median(cpu_times);
    }
    return median(times);
}

// libpng as a program would use it for speed: level 1, every filter tried on every row.
std::vector<std::uint8_t> libpng_level1(const webshell::RgbaImage& image) {
    std::vector<std::uint8_t> output;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        fail("libpng failed");
    }
    png_set_write_fn(
        writer, &output,
        [](png_structp png, png_bytep data, png_size_t size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
            out->insert(out->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(writer, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer, 1);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(writer, info);
    for (std::uint32_t row = 0; row < image.height; ++row) {
        png_write_row(writer, image.pixels.get() + std::size_t(row) * image.row_bytes());
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return output;
}

struct CompressorCloser {
    void operator()(tjhandle handle) const { tjDestroy(handle); }
};

// TurboJPEG alone with the settings our encoder uses.
std::vector<std::uint8_t> turbojpeg_alone(const webshell::RgbaImage& image, int quality) {
    const std::unique_ptr<void, CompressorCloser> compressor(tjInitCompress());
    unsigned char* output = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor.get(), image.pixels.get(), static_cast<int>(image.width), 0,
                    static_cast<int>(image.height), TJPF_RGBX, &output, &size, TJSAMP_420, quality, 0) != 0) {
        fail(tjGetErrorStr2(compressor.get()));
    }
    std::vector<std::uint8_t> jpeg(output, output + size);
    tjFree(output);
    return jpeg;
}

void check_png_decodes_to(const std::vector<std::uint8_t>& png, const webshell::RgbaImage& image) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) {
        fail(std::string("our PNG does not decode: ") + reader.message);
    }
    reader.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, pixels.data(), 0, nullptr)) {
        fail(std::string("our PNG does not decode: ") + reader.message);
    }
    if (reader.width != image.width || reader.height != image.height ||
        !std::equal(pixels.begin(), pixels.end(), image.pixels.get())) {
        fail("our PNG does not decode to the picture");
    }
}

void print_row(const char* what, double ours_ms, double reference_ms, double bytes, const char* goal) {
    std::printf(
        "  %-34s ours %8.1f ms (%7.0f MB/s)  reference %8.1f ms (%7.0f MB/s)  ours/reference %.2f  %s\n",
        what, ours_ms, bytes / ours_ms / 1e3, reference_ms, bytes / reference_ms / 1e3,
        ours_ms / reference_ms, goal);
}

int run_speed(int runs) {
    const auto ui = pictures::ui_like(screen_width, screen_height);
    const auto photo = pictures::photo_like(screen_width, screen_height);
    const double raw_bytes = double(ui.size_bytes());
    std::printf("capture_encoding: %ux%u pictures (%.1f MB raw), median of %d runs each\n", screen_width,
                screen_height, raw_bytes / 1e6, runs);

    // Shot PNG of a screen-like crop.
    std::vector<std::uint8_t> our_png;
    double png_cpu_ms = 0;
    const double png_ms = median_ms(
        runs,
        [&] {
            auto png = kestmor::encode_png(kestmor::view_of(ui), std::numeric_limits<std::size_t>::max());
            if (!png || !*png) {
                fail(png ? "no PNG" : png.error());
            }
            our_png = std::move(**png);
        },
        &png_cpu_ms);
    std::vector<std::uint8_t> reference_png;
    const double libpng_ms = median_ms(std::max(3, runs / 2), [&] { reference_png = libpng_level1(ui); });
    check_png_decodes_to(our_png, ui);
    print_row("shot PNG, screen-like", png_ms, libpng_ms, raw_bytes, "(goal: reference/ours >= 10)");
    std::printf("  %-34s reference/ours %.1f x; sizes: ours %zu bytes, libpng %zu bytes (%.3f)\n", "",
                libpng_ms / png_ms, our_png.size(), reference_png.size(),
                double(our_png.size()) / double(reference_png.size()));
    std::printf("  %-34s processor time of ours on all threads %.1f ms (%.1f x less than libpng's time)\n",
                "", png_cpu_ms, libpng_ms / png_cpu_ms);

    // Shot of a photograph-like crop: the PNG attempt given up, then JPEG.
    std::string_view mime;
    std::size_t shot_size = 0;
    const double shot_ms = median_ms(runs, [&] {
        auto shot = kestmor::encode_shot(kestmor::view_of(photo));
        if (!shot) {
            fail(shot.error());
        }
        mime = shot->mime;
        shot_size = shot->bytes.size();
    });
    std::size_t jpeg90_size = 0;
    const double jpeg90_ms = median_ms(runs, [&] { jpeg90_size = turbojpeg_alone(photo, 90).size(); });
    print_row("shot, photo-like (PNG -> JPEG 90)", shot_ms, jpeg90_ms, raw_bytes,
              "(goal: ours/reference <= 2)");
    std::printf("  %-34s answered %.*s, %zu bytes (TurboJPEG alone %zu)\n", "", int(mime.size()), mime.data(),
                shot_size, jpeg90_size);

    // The screen's picture as a data URL, for a screen-like and a photograph-like frame.
    for (const auto* frame : {&ui, &photo}) {
        std::size_t url_length = 0;
        const double screen_ms = median_ms(runs, [&] {
            auto screen = kestmor::encode_screen(kestmor::view_of(*frame));
            if (!screen) {
                fail(screen.error());
            }
            url_length = kestmor::data_url(screen->mime, screen->bytes).size();
        });
        std::size_t reference_length = 0;
        const double reference_ms = median_ms(runs, [&] {
            const auto jpeg = turbojpeg_alone(*frame, 82);
            reference_length = webshell::base64_encode(jpeg).size();
        });
        print_row(frame == &ui ? "screen data URL, screen-like" : "screen data URL, photo-like", screen_ms,
                  reference_ms, raw_bytes, "(goal: ours/reference <= 1.2)");
        std::printf("  %-34s data URL %zu characters (reference base64 %zu)\n", "", url_length,
                    reference_length);
    }
    return 0;
}

int run_memory(std::string_view kind) {
    const auto before = read_resident_memory();
    if (!before) {
        fail("cannot read /proc/self/status");
    }
    const auto frame = kind == "photo" ? pictures::photo_like(screen_width, screen_height)
                                       : pictures::ui_like(screen_width, screen_height);
    std::vector<std::string> shots;
    std::size_t held = frame.size_bytes();
    for (int shot_index = 0; shot_index < 8; ++shot_index) {
        auto shot = kestmor::encode_shot(kestmor::view_of(frame));
        if (!shot) {
            fail(shot.error());
        }
        shots.push_back(kestmor::data_url(shot->mime, shot->bytes));
        held += shots.back().size();
    }
    const auto after = read_resident_memory();
    if (!after) {
        fail("cannot read /proc/self/status");
    }
    const double increase = double(after->peak_kib - before->current_kib) * 1024;
    std::printf(
        "capture_memory %-6s frame %.1f MB + 8 shots (%s) %.1f MB held = %.1f MB; peak increase %.1f MB; "
        "peak/held %.2f\n",
        std::string(kind).c_str(), frame.size_bytes() / 1e6, shots.front().substr(5, 10).c_str(),
        (held - frame.size_bytes()) / 1e6, held / 1e6, increase / 1e6, increase / double(held));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "speed";
    if (mode == "speed") {
        return run_speed(argc > 2 ? std::atoi(argv[2]) : 7);
    }
    if (mode == "memory" && argc > 2) {
        return run_memory(argv[2]);
    }
    std::fprintf(stderr, "usage: capture_encoding_bench speed [RUNS] | memory ui|photo\n");
    return 2;
}
