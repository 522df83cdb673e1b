// A copying app that never finishes: it takes the clipboard, answers every request for its text
// with an incremental transfer, and sends one more piece each time the requestor takes the last
// one, for as long as it takes them, also after another app has taken the clipboard.
//
//   verezod_endless_clipboard_owner REPORT PIECE_BYTES PAUSE_MS
//
// PAUSE_MS passes before each piece. Whenever the root window's VEREZOD_FENCE property changes,
// REPORT is replaced with "FENCE TAKEN": the property's value and how many pieces requestors
// had taken by then, in the order in which the X server saw it all.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
};

// A requestor that went away makes its requests fail; the others go on.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

void report(const std::string& path, long fence, long taken) {
    const std::string partial = path + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "%ld %ld\n", fence, taken);
    if (std::fclose(file) == 0) {
        std::rename(partial.c_str(), path.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s REPORT PIECE_BYTES PAUSE_MS\n", argv[0]);
        return 2;
    }
    const std::string report_path = argv[1];
    const std::string piece(static_cast<std::size_t>(std::atol(argv[2])), 'x');
    const useconds_t pause = static_cast<useconds_t>(std::atol(argv[3]) * 1000);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 1;
    }
    XSetErrorHandler(ignore_error);
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    const Atom fence_atom = XInternAtom(display, "VEREZOD_FENCE", False);
    const std::vector<Atom> texts{XInternAtom(display, "UTF8_STRING", False),
                                  XInternAtom(display, "text/plain;charset=utf-8", False),
                                  XInternAtom(display, "text/plain", False), XA_STRING};
    XSelectInput(display, root, PropertyChangeMask);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        return 1;
    }

    std::vector<Transfer> transfers;
    long taken = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.display = display;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = request.property != None ? request.property : request.target;
            bool text = false;
            for (const Atom type : texts) {
                text = text || request.target == type;
            }
            if (request.target == targets) {
                std::vector<Atom> offered{targets};
                offered.insert(offered.end(), texts.begin(), texts.end());
                XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered.data()),
                                static_cast<int>(offered.size()));
            } else if (text) {
                // The size is a lower bound only; the transfer never reaches it.
                const long size = 1 << 20;
                XSelectInput(display, request.requestor, PropertyChangeMask);
                XChangeProperty(display, request.requestor, reply.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                transfers.push_back({request.requestor, reply.property, request.target});
            } else {
                reply.property = None;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(display);
        } else if (event.type == PropertyNotify && event.xproperty.window == root) {
            if (event.xproperty.atom != fence_atom || event.xproperty.state != PropertyNewValue) {
                continue;
            }
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display, root, fence_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &value) == Success &&
                value != nullptr) {
                if (items == 1) {
                    report(report_path, *reinterpret_cast<long*>(value), taken);
                }
                XFree(value);
            }
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            for (const Transfer& transfer : transfers) {
                if (transfer.requestor != event.xproperty.window || transfer.property != event.xproperty.atom) {
                    continue;
                }
                ++taken;
                usleep(pause);
                XChangeProperty(display, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size()));
                XFlush(display);
            }
        }
    }
}
