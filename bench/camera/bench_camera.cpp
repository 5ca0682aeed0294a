// A 4000 x 3000 JPEG, made here, scaled to fit 1000 x 1000 at quality 50 and written as a
// file: the camera plugin's path (a library pick written as a file, metadata carried)
// against vipsthumbnail making the same output in the same run, then the data-URL path
// for the same picture, with the peak memory each path adds.
#include "plugins/camera/CameraTemporaryFiles.h"
#include "plugins/camera/PictureProcessor.h"
#include "plugins/camera/image/PictureEncoder.h"

#include <algorithm>
#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A photograph-like picture: smooth gradients with fine noise, so the codec has real work.
tsr::Bytes makeLargeJpeg()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4000, 3000);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    // Cairo gives the row length in bytes and the loop steps in 32-bit pixels. Rows may be padded,
    // so the width cannot stand in for it.
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    // A fixed seed gives the same noise, and so the same picture, on every run.
    std::uint32_t seed = 12345;
    for (int y = 0; y < 3000; ++y) {
        for (int x = 0; x < 4000; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the noise lies between -8 and 7.
            const int noise = static_cast<int>(seed >> 28) - 8;
            // Noise can push a value below 0 or above 255, and without the clamp it would spill
            // into the neighbouring colour channels.
            auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
            // Red rises from left to right, green from top to bottom, and blue repeats along the
            // diagonal every 256 pixels. At x = 2000 red is 2000 * 255 / 4000 = 127 before noise.
            pixels[y * stride + x] = (clamp(x * 255 / 4000 + noise) << 16) | (clamp(y * 255 / 3000 + noise) << 8) | clamp((x + y) % 256 + noise);
        }
    }
    // Cairo cannot notice pixels written directly to memory and has to be told before the surface
    // is used again.
    cairo_surface_mark_dirty(surface);
    auto jpeg = tsr::picture::encodeJpeg(tsr::picture::Picture(surface, tsr::picture::Orientation::Up), 90);
    return jpeg.value();
}

// Reads the highest resident size the kernel has recorded since the last reset. stol skips the
// padding and stops before the unit; without such a line the result is 0.
long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// On Linux, writing 5 here sets the recorded peak back to the current resident size, so that each
// path can be measured by itself. The temporary stream is flushed and closed at the end of the
// statement.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The runs must number at least one. With 7 runs the fourth fastest is returned; an even count
// would give the upper of the two middle values.
double medianMilliseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Waits for the child to finish, so a timed call includes starting and ending the process. A
// missing program shows up as false.
bool runVips(const fs::path& input, const fs::path& output)
{
    const pid_t child = fork();
    if (child == 0) {
        // libvips reads save options from the brackets after the file name; 50 matches
        // options.quality below.
        const std::string out = output.string() + "[Q=50]";
        execlp("vipsthumbnail", "vipsthumbnail", input.c_str(), "--size", "1000x1000", "-o", out.c_str(), static_cast<char*>(nullptr));
        // Reached only if the program could not be started. _exit skips the parent's exit handlers
        // and its buffered output, which the child would otherwise print a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main()
{
    const int runs = 7;
    const fs::path folder = fs::temp_directory_path() / ("tsr-bench-camera-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path input = folder / "large.jpg";
    {
        // The block frees the encoded bytes early; later steps read the picture from disk.
        const tsr::Bytes jpeg = makeLargeJpeg();
        std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        std::printf("input: 4000 x 3000 JPEG, %.1f MB\n", jpeg.size() / 1e6);
    }
    tsr::TSRPictureOptions options;
    options.sourceType = tsr::TSRPictureSourceTypePhotoLibrary;
    options.targetSize = { 1000, 1000 };
    options.quality = 50;
    const tsr::CameraTemporaryFiles files(folder / "results");

    // Called inside each timed path, because vipsthumbnail has to read the same file too.
    auto readInput = [&] {
        std::ifstream in(input, std::ios::binary);
        return tsr::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::size_t fileSize = 0;
    // One complete pass from the file on disk to a written result. The size is kept outside the
    // lambda, so the report shows that of the last pass.
    auto filePath = [&] {
        auto prepared = tsr::retrieveImage(tsr::PickedPicture { readInput(), std::nullopt, {} }, options);
        auto encoded = tsr::encodePicture(*prepared, prepared->metadataGathered);
        auto written = files.write(encoded->data, "jpg");
        if (!written) {
            std::fprintf(stderr, "write failed: %s\n", written.error().message.c_str());
            std::exit(1);
        }
        fileSize = encoded->data.size();
    };
    std::size_t uriSize = 0;
    // Same input and scaling as filePath, but no metadata is passed on and the result stays in
    // memory as text, so no file is written.
    auto dataURLPath = [&] {
        tsr::TSRPictureOptions dataOptions = options;
        dataOptions.destinationType = tsr::TSRPictureDestinationTypeDataUrl;
        auto prepared = tsr::retrieveImage(tsr::PickedPicture { readInput(), std::nullopt, {} }, dataOptions);
        auto encoded = tsr::encodePicture(*prepared, false);
        uriSize = tsr::formatAsDataURI(encoded->data, encoded->mimeType)->size();
    };
    // Checks that the tool runs before the long measurement starts.
    if (!runVips(input, folder / "vips.jpg")) {
        std::fprintf(stderr, "vipsthumbnail is not installed (Debian package libvips-tools)\n");
        return 1;
    }

    // vipsthumbnail's own start-up, on a picture with almost nothing to do.
    const fs::path tiny = folder / "tiny.jpg";
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 16, 16);
        const tsr::Bytes jpeg = tsr::picture::encodeJpeg(tsr::picture::Picture(surface, tsr::picture::Orientation::Up), 90).value();
        std::ofstream(tiny, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    const double vipsStart = medianMilliseconds(runs, [&] { runVips(tiny, folder / "tiny-out.jpg"); });

    // Interleaved, so that a busy moment of the machine hits both sides alike.
    std::vector<double> ours, vips, dataURL;
    // Each side gets 3 rounds of 7 runs, and each round contributes its median.
    for (int round = 0; round < 3; ++round) {
        ours.push_back(medianMilliseconds(runs, filePath));
        vips.push_back(medianMilliseconds(runs, [&] { runVips(input, folder / "vips.jpg"); }));
        dataURL.push_back(medianMilliseconds(runs, dataURLPath));
    }
    // Takes the round with the lowest median, the one least disturbed by other work.
    auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };

    // Taken after the timed rounds, so memory the process already holds from them is not counted
    // as added by either path.
    const long base = residentKilobytes();
    resetPeak();
    filePath();
    const long filePeak = peakKilobytes() - base;
    // Without a second reset, the data-URL figure could never be lower than the file path's peak.
    resetPeak();
    dataURLPath();
    const long dataPeak = peakKilobytes() - base;

    std::printf("Tessara, file:      %.1f ms (output %zu bytes, 1000 x 750)\n", best(ours), fileSize);
    std::printf("vipsthumbnail:      %.1f ms (output %ju bytes; a process of its own)\n", best(vips),
        static_cast<std::uintmax_t>(fs::file_size(folder / "vips.jpg")));
    std::printf("ratio:              %.2f x (target at most 1.5 x)\n", best(ours) / best(vips));
    // Subtracting the start-up compares the picture work alone: with 100 ms in total and 40 ms of
    // start-up, 60 ms would remain as the divisor.
    std::printf("vipsthumbnail on a 16 x 16 picture (its start-up): %.1f ms; without it: %.1f ms, ratio %.2f x\n", vipsStart,
        best(vips) - vipsStart, best(ours) / (best(vips) - vipsStart));
    std::printf("Tessara, data URL:  %.1f ms (%zu characters)\n", best(dataURL), uriSize);
    std::printf("peak memory added:  file %.1f MB, data URL %.1f MB\n", filePeak / 1024.0, dataPeak / 1024.0);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
