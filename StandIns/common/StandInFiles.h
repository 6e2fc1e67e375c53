#pragma once
#include <string>
#include <string_view>

// Small file-system helpers the tool's parts share, on POSIX calls.
namespace StandInFiles {

// name below dir (name itself when absolute), the separator not doubled;
// an empty dir stands for ".".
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
// Writes the bytes into the file (created, mode 0666 less the umask, when
// missing): after what it holds with append, else in place of it (the same
// file, its mode kept). False when not all of it could be written.
bool writeAll(const std::string &path, std::string_view bytes, bool append = false);
// Writes all the bytes to an open descriptor; false when it stops short.
bool writeAll(int fd, std::string_view bytes);

} // namespace StandInFiles
