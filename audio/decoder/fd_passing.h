#pragma once
// Descriptors passed with a message over a local socket (SCM_RIGHTS), as the console and the decoding
// launcher hand each other pipes and process descriptors. Shared by both sides; no Qt.
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace decoder {
// The descriptors `msg` carried: the first `max` go to `out`, any beyond are closed, so none leaks.
// The number kept.
inline int take_passed_fds(msghdr& msg, int* out, int max) {
    int got = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (got < max)
                out[got++] = fd;
            else
                ::close(fd);
        }
    }
    return got;
}
} // namespace decoder
