#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/error.h"

// How the tool asks the system and the C library for memory: one arena of
// the allocator, huge pages, a read buffer kept between files, lists sized
// before they are filled. With the build's PM_TUNE_MEMORY off each of these
// is left to the system and the library as they are (each call here then
// does nothing beyond what the result needs), and the output is the same.
#ifndef PM_TUNE_MEMORY
#error "PM_TUNE_MEMORY is set by the build (CMakeLists.txt), 1 or 0"
#endif

// Whether this build tunes its memory at all.
inline constexpr bool kMemoryTuned = PM_TUNE_MEMORY != 0;

// Every thread allocates from one arena of the C library's allocator, where
// glibc would give each its own: what one thread frees (a piece's read
// buffers, say) is then taken again by the next, and the peak of a run on
// many cores is that of what it holds rather than of every thread's
// leftovers. Nothing allocates in the loops over lines or values, so the
// shared lock costs no time that shows. And what is freed stays in that
// arena for the next allocation: blocks under 2 MiB (read buffers, the
// parts that threads make side by side) come from it, whatever glibc's own
// threshold has become, and its top is never given back. Otherwise such
// blocks are unmapped (or trimmed) when freed and the next ones faulted in
// afresh, page by page, their pages zeroed; and with several threads, each
// unmapping interrupts the cores that run the others to flush their TLBs.
// Larger blocks (the rows, the kept values, the texts) keep mappings of
// their own, which grow without a copy and go back when freed: in the
// arena, a list that grows would be copied and leave its old block behind.
// Where the system limits the address space or the data segment, freed
// blocks are given back as before: a hole kept in the arena would count
// against the limit, and a check would then need more than a run. To be
// called before any thread starts; elsewhere it does nothing.
void keepOneAllocatorArena();

// While it lives, the fresh memory that the allocator's arena hands out is
// backed by huge pages (2 MiB) where the system gives them on request: for a
// pass that fills many lists each too small for huge pages of its own, the
// kept positions and values of every layer's array. A page fault then takes
// a huge page at a time, not 4 KiB, and these lists' thousands of small
// faults are a share of a run that shows. After it, fresh memory takes small
// pages again, as later passes fill lists only in part (what they reserve).
// It grows the arena's heap by kHugeHeapBytes at once and asks for huge
// pages there, [begin, begin + bytes) (while that room lasts, a block of
// 2 MiB or more may come from it too: glibc maps a block of its own only
// where the heap's top cannot hold it); only where keepOneAllocatorArena
// kept the arena (glibc, no limit on address space or data), else it does
// nothing (bytes 0). To be made and ended where no other thread allocates.
struct HeapInHugePages {
  static constexpr std::size_t kHugeHeapBytes = std::size_t{30} << 20;
  std::uintptr_t begin = 0;
  std::size_t bytes = 0;

  HeapInHugePages();
  ~HeapInHugePages();
  HeapInHugePages(const HeapInHugePages&) = delete;
  HeapInHugePages& operator=(const HeapInHugePages&) = delete;
};

// Asks the system to back the memory of a large list with huge pages (2 MiB)
// where it gives them on request (Linux's transparent huge pages, set to
// "madvise" or "always"). A list filled from fresh memory then takes one
// page fault per 2 MiB instead of one per 4 KiB, and a run spends less of
// its time in faults.
// Only the whole 2 MiB spans inside [data, data + bytes) are asked for, so no
// page beyond the list is ever taken for it; a list of less than two huge
// pages asks for nothing. Elsewhere it does nothing.
void adviseHugePages(const void* data, std::size_t bytes);

// Undoes adviseHugePages over [begin, begin + bytes), by address (the memory
// may have been freed): fresh memory there takes small pages again, and the
// huge pages already taken stay as they are.
void adviseSmallPages(std::uintptr_t begin, std::size_t bytes);

// The same for the room a vector has reserved, to be called before it is
// filled: pages already taken stay as they are.
template <class Vector>
void adviseHugePagesFor(const Vector& elements) {
  adviseHugePages(elements.data(), elements.capacity() * sizeof(*elements.data()));
}

// Room for count elements, reserved before path is read (in huge pages where
// it is large): running out of memory here fails as the reading itself would.
template <class Vector>
void reserveForReading(Vector& elements, std::size_t count, const std::string& path) {
  try {
    elements.reserve(count);
  } catch (const std::bad_alloc&) {
    throw outOfMemoryWhileReading(path);
  }
  adviseHugePagesFor(elements);
}

// The elements to reserve for a list read from a file of fileBytes, where
// each element takes at least bytesPerElement bytes of it: as many as the
// file can hold, and one, so that most lists never grow and are never
// copied; but no more than mostElements (mostToReserve). bytesPerElement is
// at least 1. The same in a build that does not tune its memory: the reserve
// is also what keeps a list that runs out of memory failing where it does.
std::size_t elementsToReserve(std::uint64_t fileBytes, std::uint64_t bytesPerElement, std::uint64_t mostElements);

// The most elements of elementBytes each that one list read from a file
// reserves. The pages of a reserve that are never written cost no memory,
// so where neither the address space nor the data segment is limited
// (memoryLimited false) the most is what memoryBytes, the machine's memory,
// holds: a list of any length that fits in memory is then read into its
// reserve, with no copy and no fresh page taken without huge-page advice,
// and the time of a read stays in proportion to its rows; and a file whose
// size is far beyond what it holds (a sparse one, say) reserves no more than
// the memory. Under such a limit every reserved byte counts against it: the
// most is then limitedMost, enough for a large list, and a longer one grows
// beyond it (growForOneMore). So it is too where the memory is not known
// (memoryBytes 0), or holds fewer elements than limitedMost.
std::uint64_t mostToReserve(std::uint64_t elementBytes, std::uint64_t limitedMost, bool memoryLimited,
                            std::uint64_t memoryBytes);

// mostToReserve for this process: its limits, and this machine's memory
// where a reserve's pages that are never written cost nothing (not known,
// 0, where each reserved page counts against what the system hands out:
// Linux with strict overcommit, Windows, which commits what is allocated).
std::uint64_t mostToReserveHere(std::uint64_t elementBytes, std::uint64_t limitedMost);

// Reserves for a list read from a file of fileBytes, of elements of
// elementBytes each that take at least bytesPerElement bytes of the file:
// calls reserve(count), which throws OutOfMemory where the room cannot be
// had. Where the most for this process (mostToReserveHere) is beyond
// limitedMost and that much room cannot be had (a system that counts every
// reserved page against its memory), the list reserves what it would under
// a limit, and fails or not as it does there.
template <class Reserve>
void reserveForFile(std::uint64_t fileBytes, std::uint64_t bytesPerElement, std::uint64_t elementBytes,
                    std::uint64_t limitedMost, Reserve reserve) {
  const std::uint64_t most = mostToReserveHere(elementBytes, limitedMost);
  if (most > limitedMost) {
    try {
      return reserve(elementsToReserve(fileBytes, bytesPerElement, most));
    } catch (const OutOfMemory&) {
    }
  }
  reserve(elementsToReserve(fileBytes, bytesPerElement, limitedMost));
}

// Room for one element more in a list being filled, where none is left:
// twice its room (one, for an empty list), with huge-page advice as its
// reserve had (adviseHugePagesFor). A list that outgrows its reserve then
// takes its fresh pages as the reserve did, a huge page at a time, and not
// a small page at a time in memory nobody advised. It grows as push_back
// would grow it, and fails as push_back would (std::bad_alloc).
template <class Vector>
void growForOneMore(Vector& elements) {
  if (elements.size() < elements.capacity()) [[likely]]
    return;
  const std::size_t room = elements.capacity();
  const std::size_t most = elements.max_size();
  elements.reserve(room == 0 ? 1 : room > most - room ? most : 2 * room);
  adviseHugePagesFor(elements);
}

// A buffer of bytes from std::malloc (nullptr where none can be had): the one
// that giveBackBuffer kept, where it has as many bytes.
char* takeBuffer(std::size_t bytes);

// Ends the use of a buffer of bytes from std::malloc (or nullptr). One buffer
// is kept, for the next takeBuffer of as many bytes: a run reads file after
// file, and each would otherwise take fresh pages from the system for the
// same bytes. Those who read at the same time take buffers of their own: a
// buffer given back while one is kept is freed; so is every one in a build
// that does not tune its memory.
void giveBackBuffer(char* buffer, std::size_t bytes);

// An allocator whose elements made without a value are left unwritten, so
// that a list of plain rows can be sized before its rows are set. In a build
// that does not tune its memory they are value-initialised, as with
// std::allocator: each is still set before it is read.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (sizeof...(Args) == 0 && kMemoryTuned) {
      ::new (static_cast<void*>(at)) U;
    } else {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  }
};
