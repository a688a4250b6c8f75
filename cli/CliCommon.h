// What the commands of kubrix-cli share, and the commands themselves.
#ifndef KUBRIX_CLI_CLICOMMON_H
#define KUBRIX_CLI_CLICOMMON_H

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class CVX_Object;

// Lower-case extension of a path, without the dot.
std::string Ext(const std::string& Path);

// Prints one line on stderr (the message with its line breaks folded) and
// returns the exit code of a failed command.
int Fail(const std::string& Message);

// Reads a design in any format the table of formats reads designs from.
bool ReadDocument(const std::string& Path, CVX_Object& Obj, std::string* Error);

// A command line split into positional arguments and "--name value" options
// (Args[0], the command, is skipped). Options not in Known, options without a
// value and more positionals than MaxPositional fail with a message.
struct CliArgs {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    std::string Option(const std::string& Name) const;
};
bool ParseArgs(const std::vector<std::string>& Args, std::initializer_list<const char*> Known, size_t MaxPositional,
               CliArgs* Out, std::string* Error);

// A positive integer option value.
bool ParseCount(const std::string& Option, const std::string& Text, int* Value, std::string* Error);

// Writes a whole text file atomically; Error names the file and the reason.
bool WriteTextFile(const std::string& Path, const std::string& Text, std::string* Error);

// commands
int Info(const std::vector<std::string>& Args);
int Convert(const std::vector<std::string>& Args);
int Voxelize(const std::vector<std::string>& Args);
int Smooth(const std::vector<std::string>& Args);
// info for a mesh file: facets, welded vertices, box, whether it is closed
int MeshInfo(const std::string& Path);
int Fea(const std::vector<std::string>& Args);
int ConvertTSA(const std::vector<std::string>& Args);
int Simulate(const std::vector<std::string>& Args);
int Tensile(const std::vector<std::string>& Args);
// a table of analyses, on every core or across MPI ranks; hidden: one of
// its cases, run one after another in a child process
int Sweep(const std::vector<std::string>& Args);
int SweepCaseChild(const std::vector<std::string>& Args);
// hidden: the child side of a mesh import (see CImportedMesh)
int ImportMeshChild(const std::vector<std::string>& Args);

#endif
