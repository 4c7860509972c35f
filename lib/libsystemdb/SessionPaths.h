// The stored forms of session paths and the folder-overlap rule, apart from
// the database so they can be checked on their own.
//
// A folder is stored with one trailing "/" (the root folder as "/"), so that
// "is inside" is a plain byte prefix by whole components: /a/b/ holds
// /a/b/c but not /a/bc. Records hold folders without the trailing "/".
#ifndef LOFTRA_SESSIONPATHS_H
#define LOFTRA_SESSIONPATHS_H

#include <string>

namespace sessionpaths {

// The stored form of a folder: trailing "/" cut, then one "/" added; the
// root (and the empty text) becomes "/".
std::string StoredFolder(const std::string& folder);

// A stored local folder as records hold it: every trailing "/" and "\" cut;
// a folder made only of them reads as "/" (files of older versions stored
// the root folder as "//").
std::string ReadLocalFolder(const std::string& stored);

// A stored remote folder as records hold it: every trailing "/" cut, the
// share's root kept as "/".
std::string ReadRemoteFolder(const std::string& stored);

// How letter case counts when two paths are compared.
enum class Case { EXACT, ASCII_BLIND };

// Whether the stored folder (ending in "/") is a byte prefix of path, so
// path lies inside it; with ASCII_BLIND, ASCII letters match either case.
bool IsInside(const std::string& path, const std::string& stored_folder, Case rule);

// Whether two stored folders overlap: one holds the other or they are equal.
bool Overlap(const std::string& a, const std::string& b, Case rule);

}  // namespace sessionpaths

#endif  // LOFTRA_SESSIONPATHS_H
