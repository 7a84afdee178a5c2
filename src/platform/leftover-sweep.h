#pragma once

#include <span>
#include <string>

// Removes what calls of writeTextFiles in runs that died (a kill -9, a crash,
// a power cut) left beside the destinations (paths with their links
// followed): files named ".NAME.tmp-PID-N" after one of the destinations, in
// its directory, that have not been modified for more than ten minutes and
// whose PID is no live process on this host, while NAME exists (with its
// destination missing, such a file may be the old file itself, moved aside
// by a run killed before its new file took the place). One directory
// listing per directory; a failure to list or remove is silent.
void removeLeftovers(std::span<const std::string* const> destinations) noexcept;
