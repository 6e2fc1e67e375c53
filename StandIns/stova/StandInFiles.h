#pragma once
#include <string>
#include <string_view>

// Small file-system helpers the tool's parts share, on POSIX calls.
namespace StandInFiles {

// name below dir (name itself when absolute); dir's
// trailing separator is not doubled. An empty dir stands for ".".
std::string filePath(std::string_view dir, std::string_view name);
// The folder part of a path: "." without a separator, "/" for a path
// right below the root.
std::string parentPath(std::string_view path);
// The part after the last separator.
std::string fileName(std::string_view path);

// Whether the path names something, a folder or a regular file (links followed).
bool exists(const std::string &path);
bool isDirectory(const std::string &path);
bool isFile(const std::string &path);

// Makes the folder and its missing parents; true when it exists afterwards.
bool makePath(const std::string &path);

// The whole file. False with the reason ("No such file or directory", ...)
// when it cannot be read.
bool readAll(const std::string &path, std::string *contents, std::string *reason = nullptr);

} // namespace StandInFiles
