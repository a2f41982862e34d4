// velm_play_fixtures OUT_FOLDER
// Writes the applications the play command's test plays (tests/shell/play_command.py):
//   late.dat    the demo whose first frame's layers are stored as a compressed
//               body whose stream lies beyond the file: the player opens its
//               main window, then says "File error!" when it loads the frame
//   sealed.dat  the demo with its object plug-in list enciphered (read with the
//               key the player builds from the application's texts), naming
//               the test plug-in tobj
//   listed.dat  the demo whose plain plug-in list names "My Ext" and tobj
//   music.dat   one frame whose program plays a bank music at its start (the
//               sequencer opens on a machine without a sequencer device)
#include <cstdio>
#include <string>

#include "app.h"
#include "chunk_ids.h"
#include "demo.h"
#include "event_text.h"

using namespace velm::appwriter;

namespace {

ExtensionList Plugins(std::initializer_list<std::u16string> names) {
  ExtensionList list;
  uint16_t slot = 0;
  for (const std::u16string& name : names) {
    ExtensionEntry entry;
    entry.slot = slot++;
    entry.name = name;
    list.entries.push_back(entry);
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velm_play_fixtures OUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];

  Application late = MakeDemo().app;
  late.editChunks = [](std::vector<ChunkToWrite>& chunks) {
    for (ChunkToWrite& c : chunks) {
      if (c.id != chunk::kFrame) continue;
      for (ChunkToWrite& sub : c.children) {
        if (sub.id != chunk::kFrameLayers) continue;
        // Compressed: unpacked size, then a packed size far beyond the file.
        sub.flagsField = 1;
        sub.body = {64, 0, 0, 0, 0, 0, 0, 1};
      }
      break;
    }
  };

  Application sealed = MakeDemo().app;
  sealed.keyText = u"sealed";
  sealed.extensions = Plugins({u"tobj"});
  sealed.forms[chunk::kExtensions] = BodyForm::Enciphered;

  Application listed = MakeDemo().app;
  listed.extensions = Plugins({u"My Ext", u"tobj"});

  Application music;
  SoundItem tune;
  tune.name = u"Tune";
  // One track: a note on, a beat later off, the track's end.
  tune.data = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
               0, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  const uint16_t handle = music.AddMusic(tune);
  Frame frame;
  frame.events =
      AssembleEvents("event\n  if frame 0\n  do sound 2\n    7 \"Tune\" handle=" + std::to_string(handle) + "\nend\n");
  music.frames = {frame};

  for (const auto& [name, app] : {std::pair<const char*, const Application*>{"late.dat", &late},
                                  {"sealed.dat", &sealed}, {"listed.dat", &listed}, {"music.dat", &music}}) {
    if (!SaveBytes(folder + "\\" + name, WriteApplication(*app).bytes)) {
      std::fprintf(stderr, "velm_play_fixtures: cannot write %s\\%s\n", folder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
