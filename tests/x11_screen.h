#pragma once

// A private X server (Xvfb) for tests of the display window, with the few
// queries they make of it through the X command-line tools.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

inline bool toolExists(const char* name)
{
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

struct XvfbServer {
    pid_t pid = -1;
    std::string display;
    std::string problem;
    std::string screenSize = "1024x768x24"; // width x height x depth, set before start

    ~XvfbServer() { stop(); }

    bool running() const { return pid > 0; }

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
        // Xvfb picks a free display itself and writes its number to the
        // pipe: choosing one here raced with other test processes doing the
        // same, and two tests could end up on one server.
        int channel[2];
        if (pipe(channel) != 0) {
            problem = "no pipe for Xvfb";
            return false;
        }
        pid = fork();
        if (pid == 0) {
            close(channel[0]);
            freopen("/dev/null", "w", stderr);
            std::string fd = std::to_string(channel[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screenSize.c_str(), "-nolisten", "tcp",
                nullptr);
            _exit(127);
        }
        close(channel[1]);
        std::string number;
        pollfd entry { channel[0], POLLIN, 0 };
        // Up to 60 s for the number; it ends with a newline.
        for (int i = 0; i < 600 && number.find('\n') == std::string::npos; i++) {
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[16];
            ssize_t got = read(channel[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<size_t>(got));
        }
        close(channel[0]);
        if (pid > 0 && number.find('\n') != std::string::npos) {
            display = ":" + number.substr(0, number.find('\n'));
            return true;
        }
        stop();
        problem = "Xvfb did not start";
        return false;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // Runs a command against this server; its standard output.
    std::string run(const std::string& command) const
    {
        std::string full = "DISPLAY=" + display + " " + command + " 2>/dev/null";
        std::string output;
        FILE* pipe = popen(full.c_str(), "r");
        if (!pipe)
            return output;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
        return output;
    }

    // The first window with this exact name, with its place and size.
    WindowGeometry geometry(const std::string& name) const
    {
        WindowGeometry result { 0, -1, -1, -1, -1 };
        std::string ids = run("xdotool search --name '^" + name.substr(0, name.find(' ')) + "'");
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
