#pragma once

#include "HostTestSupport.h"

namespace tsr::testing {

// The folders the page scheme and the media server serve from, in a temporary directory:
// the bundle's web folder "www", a snapshot "other" and native files outside both.
class AssetFoldersTest : public ::testing::Test {
protected:
    AssetFoldersTest()
    {
        for (const auto& [path, content] : std::vector<std::pair<std::string, std::string>> {
                 { "www/index.html", "<p>root</p>" },
                 { "www/docs/index.html", "<p>docs</p>" },
                 { "www/app.js", "console.log(1);" },
                 { "www/clip.MP4", "0123456789" },
                 { "www/media/tone.wav", "0123456789" },
                 { "www/route", "no extension" },
                 { "www/dir.d/x", "" },
                 { "other/index.html", "<p>other</p>" },
                 { "other/media/tone.wav", "other" },
                 { "secret.wav", "SECRET" },
                 { "native/x.jpg", "JPEGDATA" },
                 { "native/x.mp3", "NATIVE" },
             })
            files.write(path, content);
    }

    std::string www() const { return (files.path() / "www").string(); }
    std::string other() const { return (files.path() / "other").string(); }

    TempDirectory files;
};

} // namespace tsr::testing
