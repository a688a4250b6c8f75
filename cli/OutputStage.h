// COutputStage, which makes a command's output files appear all together or
// not at all, and finishes or clears what an interrupted command left.

#ifndef KUBRIX_CLI_OUTPUTSTAGE_H
#define KUBRIX_CLI_OUTPUTSTAGE_H

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The outputs of one command, all or nothing. A writer writes the path
// Stage() gives instead of its output's own; files it derives from that
// path (OUT_<material>.stl) are staged with it. Commit(), called once the
// whole command has succeeded, moves every staged file into place; a stage
// destroyed without Commit() removes what it staged, so a failed command
// leaves every earlier output as it was.
//
// Staged files sit in a hidden folder ".kubrix-stage-XXXXXX" beside the
// outputs (a rename within one file system), locked (flock) while this
// process lives. Commit first writes into each folder the list of all the
// command's stage folders, then renames the files folder by folder in name
// order, then removes the folders: a list means the whole command had
// succeeded. A later stage in the same folder finds a folder whose process
// is gone: with a list, and a list in every folder it names, it finishes the
// renames and prints a note; otherwise it removes the folders.
class COutputStage {
public:
    COutputStage();
    ~COutputStage();
    COutputStage(const COutputStage&) = delete;
    COutputStage& operator=(const COutputStage&) = delete;

    // The staged path of Final; empty with Error set when no stage folder
    // can be made beside it.
    std::string Stage(const std::string& Final, std::string* Error);
    // Stages Final and runs Writer on the staged path; Error comes back
    // with the output's own name. An output joins a command in one line:
    //   if (!stage.Write(out, [&](const std::string& p, std::string* e) { return Save(p, e); }, &err)) return Fail(err);
    bool Write(const std::string& Final, const std::function<bool(const std::string& Path, std::string* Error)>& Writer,
               std::string* Error);
    // Moves every staged file into place.
    bool Commit(std::string* Error);
    // For a command that failed with a useful partial result: Final's
    // staged file goes to FINAL.partial.EXT at once; returns that name
    // (empty when nothing was staged for Final or the move failed).
    std::string KeepPartial(const std::string& Final);

    // Text (a message, a written file's name) with staged paths given back
    // their output's own folder, as the command line named it.
    std::string Unstaged(const std::string& Text) const;

    // FINAL.partial.EXT for FINAL.EXT
    static std::string PartialName(const std::string& Final);

private:
    struct Folder;
    Folder* FolderFor(const std::string& Dir, std::string* Error);
    std::vector<std::unique_ptr<Folder>> Folders;
    std::vector<std::string> Finals;
    // staged folder prefix -> the folder prefix the command line gave
    std::vector<std::pair<std::string, std::string>> Prefixes;
};

#endif
