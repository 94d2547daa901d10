#pragma once
// Opening the door's files so that nothing put in their place can hold the
// door or send its bytes elsewhere. A FIFO opened the ordinary way waits for
// a reader or writer that never comes, a device answers as a device does,
// and a link in a folder other accounts may write in (a node's work folder
// shared by a group) sends a write to whatever it names. So every file is
// opened without waiting and taken only when it is a plain file, and what
// the door writes in its work folder goes into files it has just made.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace volmar {

// open(2) of a file that must be a plain file: a FIFO, device, socket or
// folder in its place is refused (NotPlainFileError, error 75, 70 for a
// folder as ever, the path named in the message)
// without waiting, and so is a link when `flags` holds O_NOFOLLOW. Any other
// failure returns -1 with errno set, as open(2) does. The descriptor is
// close-on-exec; it keeps O_NONBLOCK, which a plain file's reads and writes
// do not heed. `opened`, when given, gets what fstat(2) says of it.
int openPlainFile(const std::string& path, int flags, mode_t mode = 0666, struct stat* opened = nullptr);

// Who may have written a file the door takes its orders from: "" when only
// a trusted account can have, else why not ("belongs to the account ...",
// "can be written by ...", for a sentence about `path`). Trusted are the
// account the door runs as, root, and the owner of the file's folder when
// that folder is writable by its owner alone (a sysop's own door folder,
// read by the door under another account); the file must be writable by
// its owner alone too. `ownerOnly` leaves the mode out (for a check that
// reports the mode apart).
std::string untrustedBecause(const struct stat& file, const std::string& path, bool ownerOnly = false);

// openPlainFile(path, O_RDONLY) of such a file, judged on the descriptor it
// opened (so a file put in its place after any look at the name cannot pass):
// an untrusted one is closed and refused (UntrustedFileError, error 70).
// A folder, FIFO or device is refused as openPlainFile refuses it; other
// failures return -1 with errno set.
int openTrustedFile(const std::string& path);

// Makes `path` anew and opens it with `access` (O_WRONLY or O_RDWR): whatever
// had the name goes first (a link itself, never what it names), and the new
// file is created with O_EXCL|O_NOFOLLOW, so its bytes land in a file this
// process made. A folder in the way is refused as openPlainFile refuses it;
// other failures throw DoorError naming the file.
int createNewFile(const std::string& path, int access = O_WRONLY, mode_t mode = 0666);

// Opens `path` with `access` and O_APPEND, made anew when missing, taking
// it only as a plain file under this one name: a link in its place is not
// followed, and a file that also has another name (a hard link) is refused.
// Other failures return -1 with errno set.
// For a file kept across sessions in a folder that several accounts write.
int openUnlinkedForAppend(const std::string& path, int access = O_WRONLY, mode_t mode = 0666);

// Clears `folder` of what the door never makes there: links, FIFOs, devices
// and sockets, empty folders, and files of another account or with more
// than one name. Plain files of this account stay. A folder that is itself
// a link is left alone (the sysop's choice, not a planted one).
void removeForeignEntries(const std::string& folder);

}  // namespace volmar
