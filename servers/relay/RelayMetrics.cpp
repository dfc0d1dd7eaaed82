/*
 * Turns one snapshot of the relay's counts into metric families: gauges for what can fall again,
 * counters for what only grows, families labelled by reason, and a histogram of delivery times.
 */
#include "servers/relay/RelayMetrics.h"

#include "servers/metrics/PrometheusText.h"

namespace servers::relay {

void WriteRelayMetrics(const RelayCounters& c, servers::metrics::PrometheusText& out) {
  // A device counts from its accept, before any handshake or hello; one that is away, waiting to
  // resume, does not.
  out.Gauge("threecard_relay_connections", "Devices connected now.",
            static_cast<double>(c.connections));
  out.Counter("threecard_relay_connections_accepted_total", "Connections accepted since start.",
              c.accepted);
  out.Counter("threecard_relay_accept_failed_total",
              "Times accepting a connection failed (out of descriptors and the like).",
              c.acceptFailed);
  out.Gauge("threecard_relay_rooms", "Rooms held by this node now.", static_cast<double>(c.rooms));
  out.Gauge("threecard_relay_lobby_members", "Devices in the lobby now.",
            static_cast<double>(c.lobbyMembers));
  out.Gauge("threecard_relay_lobby_rooms", "Rooms the lobby's list shows now.",
            static_cast<double>(c.lobbyRooms));
  // Counted before the size, rate and decoding checks, so messages refused by those are included
  // here too.
  out.Counter("threecard_relay_messages_in_total", "Room messages received from devices.",
              c.messagesIn);
  // Counted per receiver: one call queued for four devices adds four.
  out.Counter("threecard_relay_messages_out_total", "Room messages queued for devices.",
              c.messagesOut);
  out.Family("threecard_relay_refused_total", "counter",
             "Room messages or connections refused, by reason.");
  const std::pair<const char*, uint64_t> refused[] = {
      {"frame_size", c.refusedFrameSize}, {"rate", c.refusedRate},
      {"byte_rate", c.refusedByteRate},   {"too_large", c.refusedTooLarge},
      {"malformed", c.refusedMalformed},  {"version", c.refusedVersion},
      {"directory", c.refusedDirectory},
  };
  // The family is declared once, ahead of its samples, since the text format allows one type line
  // per metric name.
  for (const auto& [reason, n] : refused)
    out.Sample("threecard_relay_refused_total", {{"reason", reason}}, static_cast<double>(n));
  out.Family("threecard_relay_dropped_total", "counter",
             "Devices dropped (slow, silent) and messages not sent (too large), by reason.");
  // The units differ: slow and silent count devices, while too_large counts receivers that missed
  // a message, so summing across reasons means little.
  const std::pair<const char*, uint64_t> dropped[] = {
      {"slow", c.droppedSlow}, {"silent", c.droppedSilent}, {"too_large", c.droppedTooLarge}};
  for (const auto& [reason, n] : dropped)
    out.Sample("threecard_relay_dropped_total", {{"reason", reason}}, static_cast<double>(n));
  out.Counter("threecard_relay_notices_held_total",
              "Refusal notices over a connection's allowance, counted but not sent.",
              c.noticesHeld);
  out.Counter("threecard_relay_redirected_total",
              "Devices sent to the node that holds the room they asked for.", c.redirected);
  out.Counter("threecard_relay_rooms_ended_total",
              "Rooms ended on this node because its claim on them was lost or ran out.",
              c.roomsFenced);
  // Only frames that leave at least one message to handle are timed; any wait for the room
  // directory is included.
  out.Histogram("threecard_relay_delivery_seconds",
                "From a device's frame coming off the socket to its room messages queued for "
                "every receiver.",
                c.delivery);
}

}  // namespace servers::relay
