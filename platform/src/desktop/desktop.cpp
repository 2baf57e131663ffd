/*
 * Asks the windows of one program in the target to close themselves and returns how many were
 * asked, not how many closed. It walks the window tree of each screen for client windows, keeps
 * those that take the close message and whose process runs the wanted image in the target, and
 * sends the message to each. The request helpers wait for their reply and turn a failed request
 * into an empty answer, so a window that vanishes during the walk just drops out.
 */
#include "platform/desktop.h"

#include "platform/process.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace qv::platform::desktop {

namespace {

// xcb, not Xlib: a request's error comes back with its reply, so a window that vanishes meanwhile is no
// error for the whole process (Xlib's error handler is process-wide and the window toolkit owns it).
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
// xcb hands out replies allocated with malloc, so they are released with free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    // A request made with the atom None draws an error, which the helpers below read as "no such
    // property".
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Copied out, because the child list lies inside the reply, which is freed on return.
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// The 32-bit items of a window's property; empty when it has none.
std::vector<std::uint32_t> Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                    xcb_atom_t type) {
    // The length 64 counts 32-bit units, so at most 64 items come back. A property of another type
    // than the one asked for arrives with no value and gives an empty list.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 64), nullptr));
    if (!reply || reply->format != 32 || reply->type == XCB_ATOM_NONE)
        return {};
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: one process id is 4 bytes, so 4 / 4 = 1 item.
    return {items, items + xcb_get_property_value_length(reply.get()) / 4};
}

bool HasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    // Length 0 fetches no value; the reply's type alone tells whether the property exists.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The client windows: a root child that is a client itself (no window manager), or the clients inside a
// window manager's frame.
void Clients(xcb_connection_t* c, xcb_window_t window, xcb_atom_t state, int depth,
             std::vector<xcb_window_t>& out) {
    // Window managers set WM_STATE on client windows. Without one nothing sets it, so a root child
    // is taken regardless; a frame taken this way is dropped later unless it carries a process id
    // and the close protocol itself.
    const bool client = HasProperty(c, window, state);
    if (client || depth == 0)
        out.push_back(window);
    // What lies below a client is its own content. Otherwise the search covers depths 0 to 2,
    // which allows for one window between frame and client.
    if (client || depth >= 2)
        return;
    for (xcb_window_t child : Children(c, window))
        Clients(c, child, state, depth + 1, out);
}

} // namespace

qv::Result<int> close_program_windows(path::Resolver& resolver, std::string_view image_name) {
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, nullptr));
    if (!connection || xcb_connection_has_error(connection.get()) != 0)
        return qv::Error(qv::ErrorCode::NotFound, "no display to find program windows on");
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_atom_t pid_atom = Atom(c, "_NET_WM_PID");
    const xcb_atom_t state_atom = Atom(c, "WM_STATE");
    const xcb_atom_t protocols_atom = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t delete_atom = Atom(c, "WM_DELETE_WINDOW");
    int asked = 0;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        std::vector<xcb_window_t> clients;
        for (xcb_window_t top : Children(c, screens.data->root))
            Clients(c, top, state_atom, 0, clients);
        for (xcb_window_t window : clients) {
            const auto pid = Property(c, window, pid_atom, XCB_ATOM_CARDINAL);
            // The process id is optional for a window; without exactly one nonzero value its
            // program cannot be told.
            if (pid.size() != 1 || pid[0] == 0)
                continue;
            bool accepts = false;
            for (std::uint32_t protocol : Property(c, window, protocols_atom, XCB_ATOM_ATOM))
                accepts = accepts || protocol == delete_atom;
            if (!accepts)
                continue;
            // The name alone is not enough: a program of the same name running outside the target
            // must not be closed.
            auto info = process::process_info(resolver, static_cast<int>(pid[0]));
            if (!info || !info->in_target ||
                !process::same_image(process::file_name(info->image_path), image_name))
                continue;
            // The layout of a WM_PROTOCOLS message: the protocol in item 0, a time stamp in item
            // 1. Sent with an empty event mask, it goes to the client that created the window.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols_atom;
            event.data.data32[0] = delete_atom;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            ++asked;
        }
    }
    xcb_flush(c);
    // Every request answered: the messages have left before the connection closes.
    Reply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return asked;
}

} // namespace qv::platform::desktop
