#pragma once
#include <QString>
#include <QStringView>

#include <initializer_list>

namespace StandInPaths {

// The parts joined by "/" and cleaned as QDir::cleanPath cleans: doubled
// and trailing separators dropped, "." and ".." resolved; join({u"", path})
// is the path below "/". Every file of a run has several paths made this
// way, nearly all of which only need separators dropped: those are made
// in one piece, without QDir's general work.
QString join(std::initializer_list<QStringView> parts);

} // namespace StandInPaths
