// Preloaded into every test process (and so into every program a test starts): a name lookup
// or a connection that would leave the machine is refused, as a machine without a network
// refuses it, and noted with the test that asked in net-guard.log beside this library (or the file
// TUNDREL_NET_GUARD_LOG names).
// Loopback, local sockets, numeric addresses that are only parsed, and everything inside a
// network namespace a test made for itself (which holds its own stand-in for the web) pass.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const namespaceVariable = "TUNDREL_NET_GUARD_NAMESPACE";

// The network namespace of the first guarded process of a run; children inherit it.
static char outerNamespace[64];

static void namespaceOf (char* out, size_t size)
{
    out[0] = 0;
    ssize_t n = readlink ("/proc/self/ns/net", out, size - 1);
    out[n > 0 ? n : 0] = 0;
}

__attribute__ ((constructor)) static void rememberNamespace (void)
{
    const char* inherited = getenv (namespaceVariable);
    if (inherited != NULL && *inherited != 0)
    {
        snprintf (outerNamespace, sizeof (outerNamespace), "%s", inherited);
        return;
    }
    namespaceOf (outerNamespace, sizeof (outerNamespace));
    setenv (namespaceVariable, outerNamespace, 1);
}

static int insideOwnNamespace (void)
{
    char now[64];
    namespaceOf (now, sizeof (now));
    return outerNamespace[0] != 0 && strcmp (now, outerNamespace) != 0;
}

// The argument of --gtest_filter= in the command line of this process or its nearest ancestor
// that has one: the test a program started by a test belongs to.
static void testOf (char* out, size_t size)
{
    snprintf (out, size, "(no test)");
    pid_t pid = getpid();
    for (int depth = 0; depth < 16 && pid > 1; ++depth)
    {
        char path[64], text[8192];
        snprintf (path, sizeof (path), "/proc/%d/cmdline", (int)pid);
        int fd = open (path, O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? read (fd, text, sizeof (text) - 1) : -1;
        if (fd >= 0)
            close (fd);
        if (n > 0)
        {
            text[n] = 0;
            for (char* arg = text; arg < text + n; arg += strlen (arg) + 1)
                if (strncmp (arg, "--gtest_filter=", 15) == 0)
                {
                    snprintf (out, size, "%s", arg + 15);
                    return;
                }
        }
        snprintf (path, sizeof (path), "/proc/%d/stat", (int)pid);
        fd = open (path, O_RDONLY | O_CLOEXEC);
        n = fd >= 0 ? read (fd, text, sizeof (text) - 1) : -1;
        if (fd >= 0)
            close (fd);
        if (n <= 0)
            return;
        text[n] = 0;
        const char* afterName = strrchr (text, ')');
        int parent = 0;
        if (afterName == NULL || sscanf (afterName + 1, " %*c %d", &parent) != 1)
            return;
        pid = parent;
    }
}

static void note (const char* what, const char* target)
{
    char beside[1024] = "";
    const char* log = getenv ("TUNDREL_NET_GUARD_LOG");
    if (log == NULL || *log == 0)
    {
        Dl_info self;
        if (dladdr ((void*)&note, &self) == 0 || self.dli_fname == NULL || strrchr (self.dli_fname, '/') == NULL)
            return;
        snprintf (beside, sizeof (beside), "%.*s/net-guard.log", (int)(strrchr (self.dli_fname, '/') - self.dli_fname),
                  self.dli_fname);
        log = beside;
    }
    char program[512] = "";
    ssize_t n = readlink ("/proc/self/exe", program, sizeof (program) - 1);
    program[n > 0 ? n : 0] = 0;
    char test[1024];
    testOf (test, sizeof (test));
    char line[2048];
    int length =
        snprintf (line, sizeof (line), "%s %s by %s (pid %d) in %s\n", what, target, program, (int)getpid(), test);
    int fd = open (log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (length > (int)sizeof (line) - 1)
        length = (int)sizeof (line) - 1;
    ssize_t ignored = write (fd, line, (size_t)length);
    (void)ignored;
    close (fd);
}

static int isLoopbackAddress (const struct sockaddr* address, socklen_t length, char* text, size_t size)
{
    text[0] = 0;
    if (address == NULL)
        return 1;
    if (address->sa_family == AF_INET && length >= (socklen_t)sizeof (struct sockaddr_in))
    {
        const struct sockaddr_in* in = (const struct sockaddr_in*)address;
        inet_ntop (AF_INET, &in->sin_addr, text, (socklen_t)size);
        snprintf (text + strlen (text), size - strlen (text), ":%d", ntohs (in->sin_port));
        return (ntohl (in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6 && length >= (socklen_t)sizeof (struct sockaddr_in6))
    {
        const struct sockaddr_in6* in6 = (const struct sockaddr_in6*)address;
        inet_ntop (AF_INET6, &in6->sin6_addr, text, (socklen_t)size);
        snprintf (text + strlen (text), size - strlen (text), " port %d", ntohs (in6->sin6_port));
        if (IN6_IS_ADDR_LOOPBACK (&in6->sin6_addr))
            return 1;
        return IN6_IS_ADDR_V4MAPPED (&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    // Local sockets, netlink and the rest never leave the machine.
    return 1;
}

static int isLoopbackName (const char* name)
{
    if (name == NULL || *name == 0)
        return 1;
    struct in_addr v4;
    struct in6_addr v6;
    // A numeric address is parsed, not looked up: its connection is judged instead.
    if (inet_pton (AF_INET, name, &v4) == 1 || inet_pton (AF_INET6, name, &v6) == 1)
        return 1;
    if (strcasecmp (name, "localhost") == 0 || strcasecmp (name, "localhost.localdomain") == 0 ||
        strcasecmp (name, "ip6-localhost") == 0 || strcasecmp (name, "ip6-loopback") == 0)
        return 1;
    const size_t length = strlen (name);
    if (length > 10 && strcasecmp (name + length - 10, ".localhost") == 0)
        return 1;
    char host[256];
    return gethostname (host, sizeof (host)) == 0 && strcasecmp (name, host) == 0;
}

#define REAL(name) ((__typeof__ (&name))dlsym (RTLD_NEXT, #name))

int connect (int fd, const struct sockaddr* address, socklen_t length)
{
    char text[128];
    if (!isLoopbackAddress (address, length, text, sizeof (text)) && !insideOwnNamespace())
    {
        note ("connect", text);
        errno = ENETUNREACH;
        return -1;
    }
    return REAL (connect) (fd, address, length);
}

ssize_t sendto (int fd, const void* data, size_t size, int flags, const struct sockaddr* address, socklen_t length)
{
    char text[128];
    if (!isLoopbackAddress (address, length, text, sizeof (text)) && !insideOwnNamespace())
    {
        note ("sendto", text);
        errno = ENETUNREACH;
        return -1;
    }
    return REAL (sendto) (fd, data, size, flags, address, length);
}

ssize_t sendmsg (int fd, const struct msghdr* message, int flags)
{
    char text[128];
    if (message != NULL &&
        !isLoopbackAddress ((const struct sockaddr*)message->msg_name, message->msg_namelen, text, sizeof (text)) &&
        !insideOwnNamespace())
    {
        note ("sendmsg", text);
        errno = ENETUNREACH;
        return -1;
    }
    return REAL (sendmsg) (fd, message, flags);
}

// A name under the reserved top-level domain "invalid" never exists, and a resolver may say so at
// once (RFC 6761): answered here without asking anyone, and not noted, as no query leaves.
static int isInvalidName (const char* name)
{
    const size_t length = name != NULL ? strlen (name) : 0;
    const char* end = length > 0 && name[length - 1] == '.' ? name + length - 1 : name + length;
    return end - name >= 8 && strncasecmp (end - 8, ".invalid", 8) == 0;
}

int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    if (isInvalidName (node) && !insideOwnNamespace())
        return EAI_NONAME;
    if (!isLoopbackName (node) && !insideOwnNamespace())
    {
        note ("lookup", node);
        return EAI_AGAIN;
    }
    return REAL (getaddrinfo) (node, service, hints, result);
}

struct hostent* gethostbyname (const char* name)
{
    if (!isLoopbackName (name) && !insideOwnNamespace())
    {
        note ("lookup", name);
        h_errno = TRY_AGAIN;
        return NULL;
    }
    return REAL (gethostbyname) (name);
}

struct hostent* gethostbyname2 (const char* name, int family)
{
    if (!isLoopbackName (name) && !insideOwnNamespace())
    {
        note ("lookup", name);
        h_errno = TRY_AGAIN;
        return NULL;
    }
    return REAL (gethostbyname2) (name, family);
}

int gethostbyname_r (const char* name, struct hostent* entry, char* buffer, size_t size, struct hostent** result,
                     int* error)
{
    if (!isLoopbackName (name) && !insideOwnNamespace())
    {
        note ("lookup", name);
        *result = NULL;
        *error = TRY_AGAIN;
        return EAGAIN;
    }
    return REAL (gethostbyname_r) (name, entry, buffer, size, result, error);
}

int gethostbyname2_r (const char* name, int family, struct hostent* entry, char* buffer, size_t size,
                      struct hostent** result, int* error)
{
    if (!isLoopbackName (name) && !insideOwnNamespace())
    {
        note ("lookup", name);
        *result = NULL;
        *error = TRY_AGAIN;
        return EAGAIN;
    }
    return REAL (gethostbyname2_r) (name, family, entry, buffer, size, result, error);
}
