import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";

/**
 * A new channel of this name. The client hands back an existing channel of the same name,
 * and one still leaving (removal waits for the server) refuses new handlers, so a channel
 * restarted under its own name (a remount, the same user again) first waits for the old
 * one to go.
 */
export async function freshChannel(client: SupabaseClient, name: string): Promise<RealtimeChannel> {
  const topic = `realtime:${name}`;
  for (const stale of client.getChannels().filter((c) => c.topic === topic)) {
    try {
      await client.removeChannel(stale);
    } catch {
      // Gone or never joined: the new channel replaces it either way.
    }
  }
  return client.channel(name);
}
