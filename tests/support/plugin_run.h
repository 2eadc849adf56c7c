#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/settings.h"
#include "support/temp_root.h"

// The plugin's lifecycle driven in this process, as the launcher drives it:
// enter and genSYSinit under a temporary root whose BIOS is the build's own
// boot ROM (not an image a user put at rom/scph1001), and
// genSYSterm and leave at the end. The run is headless; further option texts
// follow that one.
struct PluginRun {
    TempRoot root;
    std::string pluginPath;
    std::string rootText;
    std::vector<std::string> optionTexts;

    explicit PluginRun(std::vector<std::string> options = {})
    {
        namespace fs = std::filesystem;
        fs::create_directories(root.path / "sys" / "log" / "ps1" / "data");
        fs::create_directories(root.path / "rom");
        fs::copy_file(fs::path(RUN_ROOT) / "rom" / "ourboot", root.path / "rom" / "scph1001");
        pluginPath = (root.path / "sys" / "vantrel").string();
        rootText = root.path.string();
        optionTexts = std::move(options);
        optionTexts.insert(optionTexts.begin(), "--headless");
        std::vector<char*> texts = { pluginPath.data(), rootText.data() };
        for (std::string& option : optionTexts)
            texts.push_back(option.data());
        enter(static_cast<int>(texts.size()), texts.data());
        genSYSinit();
    }
    // The settings point into optionTexts, which go with this run: no later
    // test of the same process may read them (a card path from freed memory
    // once made a card file of a garbage name where the runner ran).
    ~PluginRun()
    {
        genSYSterm();
        leave();
        settings = RunSettings {};
    }
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;

    // A plugin log file by its name below "sys/log/ps1".
    std::string log(const std::string& name) const { return root.read("sys/log/ps1/" + name); }
};
