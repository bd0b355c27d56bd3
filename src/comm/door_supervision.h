// The door's side of the supervision step: the program's monotonic clock,
// and actions on the open session (its output, its status line, its line and
// its ends). Used by the files of the communications module only.
#pragma once
#include <cstdint>
#include <string_view>

#include "comm/supervision.h"

namespace korvel::comm_detail {

class DoorClock final : public SupervisionClock {
 public:
  int64_t MonotonicMillis() override;
  int64_t WallTick() override;
};

class DoorActions final : public SupervisionActions {
 public:
  bool LineDropped() override;
  void RingIdleWarning() override;
  void WarnLastMinute() override;
  void PaintStatus(int col, int row, std::string_view text, uint8_t colour) override;
  uint64_t OtherStatusWrites() override;
  void EndForInactivity() override;
  void EndForTimeLimit() override;
  void CarrierLost() override;
};

// Stateless; plain globals so that the module's record, which points at
// them, is still initialised before any start-up code runs.
extern DoorClock gDoorClock;
extern DoorActions gDoorActions;

}  // namespace korvel::comm_detail
