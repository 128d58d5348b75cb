#include "report/files.h"
#include "cli/options.h"
#include "report/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace fs = std::filesystem;

namespace {

std::string folderOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const std::string &content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t k = write(fd, content.data() + done, content.size() - done);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

// Where path leads: the last name of its chain of links, and whether a
// link on the way is one of the kernel's own (/proc/self/fd/1, /dev/stdout),
// which stand for an open descriptor rather than a file to replace.
struct Resolved {
    std::string path;
    bool descriptor = false;
    bool dangling = false;
};

Resolved resolve(const std::string &path)
{
    Resolved r{path};
    for (int hops = 0; hops < 40; ++hops) {
        if (r.path.rfind("/proc/", 0) == 0 || r.path.rfind("/dev/", 0) == 0)
            r.descriptor = true;
        struct stat st;
        if (lstat(r.path.c_str(), &st) != 0) {
            r.dangling = hops > 0;
            return r;
        }
        if (!S_ISLNK(st.st_mode))
            return r;
        char buf[PATH_MAX];
        ssize_t k = readlink(r.path.c_str(), buf, sizeof buf - 1);
        if (k < 0)
            return r;
        std::string to(buf, static_cast<std::size_t>(k));
        r.path = to[0] == '/' ? to : folderOf(r.path) + "/" + to;
    }
    return r;
}

// Written in place: a device, a pipe, a descriptor; appended to, so that a
// file behind /dev/stdout keeps what was written there before.
bool writeInPlace(const std::string &path, const std::string &content, std::string &why)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Blocking from here: a pipe's reader may be slow.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = writeAll(fd, content);
    int e = errno;
    ok = close(fd) == 0 && ok;
    if (!ok)
        why = std::strerror(e ? e : errno);
    return ok;
}

// A new file of an unpredictable name beside target, made with O_EXCL so
// that no planted link or file is followed, then renamed over target.
bool replaceWhole(const std::string &target, const std::string &content, std::string &why)
{
    std::string tmpl = folderOf(target) + "/." + baseOf(target) + ".XXXXXX";
    if (tmpl.size() - 7 - folderOf(target).size() > NAME_MAX)
        tmpl = folderOf(target) + "/.prime-compare.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // The mode a new file would get, or the mode of the file replaced.
    struct stat st;
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, content);
    int e = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(name.data(), target.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        why = std::strerror(e ? e : errno);
        unlink(name.data());
    }
    return ok;
}

} // namespace

bool writeOutput(const std::string &path, const std::string &content, std::string &why)
{
    Resolved r = resolve(path);
    struct stat st;
    bool exists = stat(r.path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        why = "it is a folder";
        return false;
    }
    if (r.descriptor || (exists && !S_ISREG(st.st_mode)))
        return writeInPlace(path, content, why);
    return replaceWhole(r.path, content, why);
}

void checkOutputPaths(const std::vector<OutputPath> &outputs, const std::vector<OutputPath> &needed)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputPath &o = outputs[i];
        if (o.path.empty())
            throw UsageError(o.option + " needs a file name");
        std::error_code ec;
        if (fs::is_directory(o.path, ec))
            throw UsageError(o.option + " " + o.path + ": is a folder, not a file");
        // The report would replace a program (and stay executable).
        for (const OutputPath &n : needed)
            if (fs::equivalent(o.path, n.path, ec))
                throw UsageError(o.option + " " + printable(o.path) + " is " + n.option + " (" + printable(n.path) +
                                 "): the report would replace it");
        for (std::size_t j = 0; j < i; ++j) {
            const OutputPath &p = outputs[j];
            bool same = p.path == o.path || fs::equivalent(p.path, o.path, ec);
            if (!same) {
                // Not there yet: the same folder and name are the same file.
                fs::path a = fs::absolute(p.path, ec).lexically_normal(), b = fs::absolute(o.path, ec).lexically_normal();
                same = a == b;
            }
            // Devices and pipes may take several outputs, one after another.
            struct stat st;
            if (same && stat(o.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                same = false;
            if (same)
                throw UsageError(p.option + " " + p.path + " and " + o.option + " " + o.path + " are one file");
        }
    }
}

Scratch::Scratch()
{
    std::vector<std::string> places;
    if (const char *t = std::getenv("TMPDIR"); t && *t)
        places.push_back(t);
    places.insert(places.end(), {"/tmp", "/var/tmp", "."});
    for (const std::string &base : places) {
        std::string t = base + "/prime-compare.XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (t.size() < PATH_MAX - 64 && mkdtemp(buf.data())) {
            path_ = buf.data();
            // A fallback serves as well as TMPDIR would have: nothing is
            // lost for the places that failed.
            problem_.clear();
            return;
        }
        if (problem_.empty())
            problem_ = "cannot make a scratch folder in " + base + ": " + std::strerror(errno);
    }
}

Scratch::~Scratch()
{
    if (path_.empty())
        return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

} // namespace pc
