#pragma once

// A private X server (Xvfb) for tests of the display window, with the few
// queries they make of it through the X command-line tools.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"

struct WindowGeometry {
    long id;
    int x;
    int y;
    int width;
    int height;
};

// A capture of the X screen as 8-bit RGB.
struct Screen {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    unsigned rgb(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0xFFFFFFFFu;
        const unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    }
};

struct XvfbServer {
    ChildProcess server;
    std::string display;
    std::string problem;
    std::string screenSize = "1024x768x24"; // width x height x depth, set before start

    ~XvfbServer() { stop(); }

    bool running() const { return server.running(); }

    bool start()
    {
        if (running())
            return true;
        for (const char* tool : { "Xvfb", "xdotool", "xprop", "import" }) {
            if (!toolExists(tool)) {
                problem = std::string(tool) + " not found";
                return false;
            }
        }
        // Xvfb picks a free display itself and writes its number once it
        // accepts clients: no race with servers that other processes start.
        ChildProcess::Options options;
        options.out = "";
        if (!server.start("Xvfb", { "-displayfd", "1", "-screen", "0", screenSize, "-nolisten", "tcp" }, options)) {
            problem = "Xvfb did not start";
            return false;
        }
        std::string number;
        pollUntil([&] {
            number = server.output();
            return number.find('\n') != std::string::npos || server.wait(0);
        });
        if (server.running() && number.find('\n') != std::string::npos) {
            display = ":" + number.substr(0, number.find('\n'));
            return true;
        }
        stop();
        problem = "Xvfb did not start";
        return false;
    }

    void stop() { server.terminate(); }

    // Runs a command against this server; its standard output. A command
    // that does not end within the limit is killed.
    std::string run(const std::string& command) const
    {
        ChildProcess tool;
        ChildProcess::Options options;
        options.out = "";
        options.env = { "DISPLAY=" + display };
        if (!tool.start("/bin/sh", { "-c", command }, options))
            return "";
        tool.wait();
        tool.stop();
        return tool.output();
    }

    // The first window of this X11 class (WM_CLASS), with its place and
    // size. The display window's class is its first title, "halcyrune
    // (beta)"; its title changes as it runs. The class is matched by its
    // first word, the rest of it being a pattern's metacharacters.
    WindowGeometry geometry(const std::string& windowClass) const
    {
        WindowGeometry result { 0, -1, -1, -1, -1 };
        std::string ids = run("xdotool search --class '^" + windowClass.substr(0, windowClass.find(' ')) + "'");
        result.id = atol(ids.c_str());
        if (result.id == 0)
            return result;
        std::string shell = run("xdotool getwindowgeometry --shell " + std::to_string(result.id));
        auto value = [&](const char* key) {
            size_t at = shell.find(key);
            return at == std::string::npos ? -1 : atoi(shell.c_str() + at + strlen(key));
        };
        result.x = value("X=");
        result.y = value("Y=");
        result.width = value("WIDTH=");
        result.height = value("HEIGHT=");
        return result;
    }

    // The title of a window (UTF-8), as the window system shows it.
    std::string title(long id) const
    {
        std::string name = run("xdotool getwindowname " + std::to_string(id));
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        return name;
    }

    // The whole screen as RGB through ImageMagick's import (binary PPM).
    bool capture(Screen* screen)
    {
        std::string path = "/tmp/x11-screen-" + std::to_string(getpid()) + ".ppm";
        run("import -window root -depth 8 ppm:" + path);
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) {
            problem = "no screen capture";
            return false;
        }
        int maximum = 0;
        bool ok = fscanf(file, "P6 %d %d %d", &screen->width, &screen->height, &maximum) == 3 && maximum == 255;
        if (ok) {
            fgetc(file);
            screen->pixels.resize(static_cast<size_t>(screen->width) * screen->height * 3);
            ok = fread(screen->pixels.data(), 1, screen->pixels.size(), file) == screen->pixels.size();
        }
        fclose(file);
        unlink(path.c_str());
        if (!ok)
            problem = "unreadable screen capture";
        return ok;
    }
};

// The server of every test in the process that opens the display window: the
// window system, once started, stays connected to the first display it used.
inline XvfbServer& sharedXvfbServer()
{
    static XvfbServer server;
    return server;
}
