// The official MCP client against a running Tundrel: node sdk-check.mjs <port> <key> <clips> [play].
// Prints one line per check and exits 1 when any failed. With "play" it picks the first clip and
// plays it instead, which leaves that clip picked.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [port, key, expectedClips, mode] = process.argv.slice(2);
let failed = 0;
const check = (what, ok, got) => {
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok ? "" : ": " + JSON.stringify(got)}`);
  if (!ok) failed++;
};
const text = (result) => result.content?.[0]?.text;

const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
  requestInit: { headers: { Authorization: `Bearer ${key}` } },
});
const client = new Client({ name: "tundrel-check", version: "1.0.0" });
await client.connect(transport);

if (mode === "play") {
  const picked = await client.callTool({ name: "select_clip", arguments: { index: 0 } });
  check("select_clip 0", !picked.isError, picked);
  // Each play is taken at once, before its sound has begun: none is an error.
  for (let round = 1; round <= 3; round++) {
    const played = await client.callTool({ name: "play", arguments: {} });
    check(`play ${round} is no error`, played.isError !== true && (text(played) ?? "").startsWith("Playing: "), played);
  }
  let playing = false;
  for (let i = 0; i < 50 && !playing; i++) {
    const state = await client.callTool({ name: "get_state", arguments: {} });
    playing = (text(state) ?? "").includes("Playing: yes");
    if (!playing) await new Promise((done) => setTimeout(done, 100));
  }
  check("get_state then says it plays", playing, playing);
  const stopped = await client.callTool({ name: "stop", arguments: {} });
  check("stop is no error", stopped.isError !== true && (text(stopped) ?? "").length > 0, stopped);
} else {
  const info = client.getServerVersion();
  check("server name, title and version", info?.name === "varn" && info?.title === "Tundrel" && info?.version === "v1.1.21", info);

  const tools = (await client.listTools()).tools.map((t) => t.name);
  const order = ["get_state", "list_clips", "select_clip", "play", "stop", "set_mode", "open_page", "export_clips"];
  check("the eight tools in order", JSON.stringify(tools) === JSON.stringify(order), tools);

  const listed = await client.callTool({ name: "list_clips", arguments: { limit: 1 } });
  const lines = (text(listed) ?? "").split("\n").filter((l) => l.length > 0);
  check("list_clips with limit 1 lists one clip", !listed.isError && lines.length === 1 && lines[0].startsWith("0. "), listed);

  const loose = await client.callTool({ name: "list_clips", arguments: { limit: 0 } });
  check("list_clips with limit 0 is refused", loose.isError === true && text(loose) === '"limit" must be from 1 to 5000, not 0.', loose);

  const count = Number(expectedClips);
  const picked = await client.callTool({ name: "select_clip", arguments: { index: count } });
  check(`select_clip ${count} with ${count} clips`, picked.isError === true && text(picked) === `No clip ${count}. There are ${count}.`, picked);

  const state = await client.callTool({ name: "get_state", arguments: {} });
  check("get_state shows no picked clip", !state.isError && (text(state) ?? "").endsWith("Picked clip: none"), state);

  const played = await client.callTool({ name: "play", arguments: {} });
  check("play with no clip picked is an error", played.isError === true && (text(played) ?? "").length > 0, played);

  const unknown = await client.callTool({ name: "no_such_tool", arguments: {} });
  check("an unknown tool is an error result", unknown.isError === true && text(unknown) === "No tool named no_such_tool.", unknown);
}

await client.close();
process.exit(failed ? 1 : 0);
