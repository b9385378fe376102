// The output folder named by --out, resolved and checked once, before any
// input is read: the run writes its new output in a staging folder beside
// the output folder and swaps the two names, so the folder that holds it
// must be writable, the output folder itself must be an ordinary folder
// (a mount point cannot be renamed), and when --out is a symbolic link the
// folder it leads to is the one replaced, so that the staging folder, the
// exchange and the lock belong to that folder whichever name reaches it.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "prep.h"

namespace prep {

namespace {

// The folder that holds `path` (which has no trailing '/'), and its last name.
void split_path(const std::string &path, std::string *parent, std::string *base) {
    const size_t slash = path.find_last_of('/');
    *parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `path` (a folder) is the root of a mounted file system: from
// statx where the kernel reports it (bind mounts of one file system
// included), else from a device number that differs from the parent's.
bool is_mount_point(const std::string &path, const std::string &parent) {
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat self, above;
    if (stat(path.c_str(), &self) != 0 || stat(parent.c_str(), &above) != 0) return false;
    return self.st_dev != above.st_dev;
}

// The nearest folder at or above `path` that exists ("." or "/" at the end).
std::string existing_ancestor(std::string path) {
    struct stat st;
    while (lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        if (path == "." || path == "/") break;
        std::string parent, base;
        split_path(path, &parent, &base);
        path = parent;
    }
    return path;
}

}  // namespace

OutputFolder check_output_folder(const std::string &given) {
    OutputFolder folder;
    std::string out = given;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    split_path(out, &folder.parent, &folder.base);
    if (folder.base.empty() || folder.base == "." || folder.base == "..")
        fail("the output folder %s must be named by a path that ends in its own name",
             out.c_str());
    struct stat st;
    if (lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link is followed to its end once; the link itself is left as it is.
        char *target = realpath(out.c_str(), nullptr);
        if (!target)
            fail("the output folder %s is a symbolic link that leads nowhere (%s); make the "
                 "folder it names, or give --out a folder",
                 out.c_str(), strerror(errno));
        const std::string link = out;
        out = target;
        free(target);
        split_path(out, &folder.parent, &folder.base);
        if (folder.base.empty())
            fail("the output folder %s is a symbolic link to /, which cannot be replaced; give "
                 "a folder inside it",
                 link.c_str());
    }
    folder.path = out;
    const bool present = stat(out.c_str(), &st) == 0;
    if (present && !S_ISDIR(st.st_mode))
        fail("the output folder %s exists and is not a folder", out.c_str());
    if (present && is_mount_point(out, folder.parent))
        fail("the output folder %s is a mount point, which cannot be replaced (dornel-prep "
             "writes the new output beside it and swaps the two); give a folder inside it: "
             "--out %s/NAME",
             out.c_str(), out.c_str());
    // The folder that will hold the staging folder: the parent, or, when
    // the parent is still to be made, the nearest folder that exists.
    const std::string holder = existing_ancestor(folder.parent);
    if (stat(holder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        fail("cannot create the output folder %s: %s is not a folder", out.c_str(),
             holder.c_str());
    if (faccessat(AT_FDCWD, holder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (present)
            fail("the output folder %s is in %s, which cannot be written (%s): dornel-prep "
                 "writes the new output beside the output folder, so the folder that holds "
                 "it must be writable; give a folder inside it: --out %s/NAME",
                 out.c_str(), holder.c_str(), strerror(error), out.c_str());
        fail("cannot create the output folder %s: %s cannot be written (%s); give --out a "
             "folder in a writable folder",
             out.c_str(), holder.c_str(), strerror(error));
    }
    return folder;
}

}  // namespace prep
