// VTK's own messages (a reader's "file not found" and its pipeline dump, in terminal colours)
// during a run whose host asked for quiet or for the lines itself: held back.
#ifndef EMWATERMARK_VTKMESSAGESHELD_H
#define EMWATERMARK_VTKMESSAGESHELD_H

namespace emw
{

// While one lives, VTK writes no message. VTK has one switch for the whole process (its
// logger writes to standard error before any output window or thread could tell runs apart),
// so messages of other threads are held back too until the last one ends; the switch is put
// back as it was then. The run's own lines say what failed.
class VtkMessagesHeld
{
public:
  VtkMessagesHeld();
  ~VtkMessagesHeld();
  VtkMessagesHeld(const VtkMessagesHeld&) = delete;
  VtkMessagesHeld& operator=(const VtkMessagesHeld&) = delete;
};

} // namespace emw

#endif
