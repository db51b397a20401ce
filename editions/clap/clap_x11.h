// SPDX-License-Identifier: MIT
// The CLAP editor's own X connection: it checks a host's parent window before the
// editor embeds itself, and wakes the host's loop (through posix-fd-support) when
// the editor's window gets events, so the editor is idled at once rather than at
// the next timer tick.
#pragma once

namespace vorlex::clap {

class X11Watch {
public:
    X11Watch() = default;
    ~X11Watch() { close(); }
    X11Watch(const X11Watch&) = delete;
    X11Watch& operator=(const X11Watch&) = delete;

    bool open();
    void close();
    bool isOpen() const { return display != nullptr; }
    int fd() const;
    // False when the window does not exist (or there is no X connection).
    bool windowExists(unsigned long window);
    // Watches the parent's children (the editor's window) for input and exposure.
    void watch(unsigned long parent);
    // Reads and discards whatever the connection has received.
    void drain();

private:
    void* display = nullptr;
};

} // namespace vorlex::clap
