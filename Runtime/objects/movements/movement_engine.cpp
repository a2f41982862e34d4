#include "objects/movements/movement_engine.h"

#include <cstring>
#include <initializer_list>

#include "application/reader/object_def_data.h"
#include "application/records/current_app.h"
#include "velm/bank.h"

namespace velm {

const int32_t DirCos[32] = {256,  251,  236,  212,  181,  142,  97,   49,   0,    -49, -97,
                            -142, -181, -212, -236, -251, -256, -251, -236, -212, -181, -142,
                            -97,  -49,  0,    49,   97,   142,  181,  212,  236,  251};
const int32_t DirSin[32] = {0,    -49, -97,  -142, -181, -212, -236, -251, -256, -251, -236,
                            -212, -181, -142, -97, -49,  0,    49,   97,   142,  181,  212,
                            236,  251,  256,  251, 236,  212,  181,  142,  97,   49};

namespace {

const int32_t kSpeedFactors[101] = {
    2,    3,    4,    6,    8,    10,   12,   16,   20,   24,   48,   56,   64,    72,    80,    88,    96,
    104,  112,  120,  144,  160,  176,  192,  208,  224,  240,  256,  272,  288,   320,   336,   352,   368,
    384,  400,  416,  432,  448,  480,  512,  544,  560,  592,  624,  640,  672,   688,   720,   736,   768,
    784,  816,  848,  864,  896,  928,  944,  976,  992,  1024, 1120, 1216, 1312,  1440,  1536,  1632,  1728,
    1824, 1952, 2048, 2240, 2432, 2688, 2880, 3072, 3264, 3456, 3712, 3904, 4096,  6544,  4914,  5216,  5732,
    6144, 6553, 6962, 7366, 7780, 8192, 9836, 11672, 13316, 14960, 16604, 18248, 19892, 21504, 25600, 25600};

void Nothing(ObjectRecord*) {}
void NothingWith(ObjectRecord*, int32_t) {}


int64_t GetX(const ObjectRecord* o) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(o->X)) << 32 | o->XFraction);
}
int64_t GetY(const ObjectRecord* o) {
  return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(o->Y)) << 32 | o->YFraction);
}
void SetXY(ObjectRecord* o, int64_t x, int64_t y) {
  o->X = static_cast<int32_t>(static_cast<uint64_t>(x) >> 32);
  o->XFraction = static_cast<uint32_t>(x);
  o->Y = static_cast<int32_t>(static_cast<uint64_t>(y) >> 32);
  o->YFraction = static_cast<uint32_t>(y);
}

BallMovement* Ball(ObjectRecord* object) { return reinterpret_cast<BallMovement*>(object->Movement()->Own); }

// What every built-in start does.
void CommonStart(ObjectRecord* object, ObjectRoutine pass, const uint8_t* data) {
  MotionArea* motion = object->Motion();
  motion->MoveRoutine = pass;
  motion->Player = ReadU16(data);
  object->XFraction = object->YFraction = 0;
  motion->Moved = 1;
}

void BallStop(ObjectRecord* object) {
  MovementPart* move = object->Movement();
  if (move->StoppedSpeed) return;
  MotionArea* motion = object->Motion();
  move->StoppedSpeed = static_cast<uint32_t>(motion->Speed) | 0x8000;
  motion->Speed = 0;
  Ball(object)->Speed88 = 0;
  move->MoveInterrupted = -1;
}

void BallResume(ObjectRecord* object) {
  MovementPart* move = object->Movement();
  if (!move->StoppedSpeed) return;
  MotionArea* motion = object->Motion();
  motion->Speed = static_cast<int32_t>(move->StoppedSpeed & 0x7FFF);
  Ball(object)->Speed88 = motion->Speed << 8;
  move->StoppedSpeed = 0;
  move->MoveInterrupted = -1;
}

void BallSetSpeed(ObjectRecord* object, int32_t v) {
  MotionArea* motion = object->Motion();
  motion->Speed = v < 0 ? 0 : v > 250 ? 250 : v;
  Ball(object)->Speed88 = motion->Speed * 256;
  object->Movement()->StoppedSpeed = 0;
  object->Movement()->MoveInterrupted = -1;
}

uint16_t ReadU16Data(const uint8_t* data, uint32_t size, uint32_t offset) {
  return offset + 2 <= size ? static_cast<uint16_t>(data[offset] | data[offset + 1] << 8) : 0;
}

}  // namespace

BorderCheck CheckPlayfieldBorders = nullptr;

MovementHandlerTable MovementHandlers = [] {
  MovementHandlerTable t;
  for (int i = 0; i < kMovementTypes; ++i) {
    t.Start[i] = t.Stop[i] = t.Reverse[i] = t.Bounce[i] = Nothing;
    t.SetMaxSpeed[i] = t.SetSpeed[i] = t.SetDirection[i] = NothingWith;
  }
  t.Start[kMoveBall] = BallResume;
  t.Stop[kMoveBall] = BallStop;
  t.SetMaxSpeed[kMoveBall] = t.SetSpeed[kMoveBall] = BallSetSpeed;
  return t;
}();

MovementStart MovementStartTable[kMovementTypes] = {
    [](ObjectRecord* object, const uint8_t*, uint32_t) { StartNoMovement(object); }, nullptr, nullptr, nullptr,
    StartBallMovement};

int32_t ConvertSpeed(int32_t v) {
  if (v > 100) return static_cast<int32_t>(static_cast<uint32_t>(v) << 8);
  return kSpeedFactors[v < 0 ? 0 : v];
}

void RunMovementRow(ObjectRecord* object, int row, int32_t value) {
  if (!(object->ObjectFlags & kObjMovements)) return;
  const int32_t type = object->Motion()->MoveType;
  if (type < 0 || type >= kMovementTypes) return;
  switch (row) {
    case kRowStart: MovementHandlers.Start[type](object); break;
    case kRowSetMaxSpeed: MovementHandlers.SetMaxSpeed[type](object, value); break;
    case kRowSetSpeed: MovementHandlers.SetSpeed[type](object, value); break;
    case kRowStop: MovementHandlers.Stop[type](object); break;
    case kRowReverse: MovementHandlers.Reverse[type](object); break;
    case kRowBounce: MovementHandlers.Bounce[type](object); break;
    case kRowSetDirection: MovementHandlers.SetDirection[type](object, value); break;
  }
}

int32_t ChooseRandomDirection(uint32_t mask) {
  uint32_t n = 0;
  for (uint32_t m = mask; m; m &= m - 1) ++n;
  if (!n) return 0;
  uint32_t r = RandomInRange(n);
  for (int32_t d = 0; d < 32; ++d) {
    if (!(mask & (1u << d))) continue;
    if (r-- == 0) return d;
  }
  return 0;
}

void StartNoMovement(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  motion->MoveRoutine = NoMovementPass;
  motion->Speed = 0;
  motion->BorderCheckPending = 1;
  motion->Moved = 1;
}

uint32_t NoMovementPass(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  if (motion->AnimateRoutine) motion->AnimateRoutine(object);
  if (motion->BorderCheckPending) {
    motion->BorderCheckPending = 0;
    if (CheckPlayfieldBorders) CheckPlayfieldBorders(object);
  }
  return 0;
}

void StartObjectMovement(int32_t index, ObjectRecord* object, const uint8_t* defData, const CreationInfo* info) {
  MotionArea* motion = object->Motion();
  MovementPart* move = object->Movement();
  if (info) motion->Direction = info->Value;
  move->WrapSides = object->ObjectInfo ? object->ObjectInfo->WrapSides : 0;
  motion->MoveType = -1;
  RunFrame* run = object->Frame;
  const ObjectDef* def = run && run->App ? FindObjectDef(run->App, object->DefHandle) : nullptr;
  uint32_t size = 0, count = 0;
  const uint8_t* data = (def && index >= 0) ? DefMovementData(def, static_cast<uint32_t>(index), &size, &count) : nullptr;
  if (data && size >= 12) {
    move->MovementIndex = index;
    const int32_t type = ReadU16Data(data, size, 2);
    motion->MoveType = type;
    if (static_cast<uint32_t>(motion->Direction) >= 32)
      motion->Direction = ChooseRandomDirection(ReadU32(data + 8));
    MovementStart start = type >= 0 && type < kMoveExtension ? MovementStartTable[type] : nullptr;
    if (start)
      start(object, data, size);
    else
      StartNoMovement(object);
  }
  if (motion->MoveType == -1) {
    motion->MoveRoutine = NoMovementPass;
    motion->Speed = 0;
    motion->BorderCheckPending = 1;
    motion->Moved = 1;
    motion->Direction = 0;
  }
  (void)defData;
}

void FreeObjectMovement(ObjectRecord* object) {
  if (!(object->ObjectFlags & kObjMovements)) return;
  // The built-in movements started here own nothing; path nodes, shot bodies
  // and plug-in instances are released by their own movements.
}

int32_t MoveObjectInDirection(ObjectRecord* object, int32_t speed, int32_t direction) {
  RunFrame* run = object->Frame;
  MotionArea* motion = object->Motion();
  MovementPart* move = object->Movement();
  ++run->MoveCounter;
  move->MoveStamp = static_cast<int16_t>(run->MoveCounter);
  move->MoveInterrupted = 0;
  if (speed == 0) {
    if (CheckPlayfieldBorders) CheckPlayfieldBorders(object);
    return 0;
  }
  const int32_t d32 = direction & 31;
  const int64_t cx = static_cast<int64_t>(DirCos[d32]) * 65536, cy = static_cast<int64_t>(DirSin[d32]) * 65536;
  int64_t d = static_cast<int64_t>(speed) * 32;
  while (d > 2048) {
    SetXY(object, GetX(object) + cx * 2048, GetY(object) + cy * 2048);
    if (CheckPlayfieldBorders) CheckPlayfieldBorders(object);
    if (move->MoveInterrupted) {
      motion->Moved = 1;
      return move->MoveInterrupted;
    }
    d -= 2048;
  }
  SetXY(object, GetX(object) + cx * d, GetY(object) + cy * d);
  if (CheckPlayfieldBorders) CheckPlayfieldBorders(object);
  motion->Moved = 1;
  if (!move->MoveInterrupted) run->MovePassActive = 0;
  return move->MoveInterrupted;
}

void StartBallMovement(ObjectRecord* object, const uint8_t* data, uint32_t size) {
  CommonStart(object, BallPass, data);
  MotionArea* motion = object->Motion();
  MovementPart* move = object->Movement();
  BallMovement* ball = Ball(object);
  std::memset(ball, 0, sizeof *ball);
  const int32_t speed = ReadU16Data(data, size, 12);
  motion->Speed = motion->MaxSpeed = motion->MinSpeed = speed;
  ball->Speed88 = speed << 8;
  const int32_t deceleration = ReadU16Data(data, size, 20);
  move->DecelerationStep = 0;
  if (deceleration) {
    move->DecelerationStep = ConvertSpeed(deceleration);
    motion->MinSpeed = 0;
  }
  ball->Randomness = ReadU16Data(data, size, 14);
  ball->AnglesCode = ReadU16Data(data, size, 16);
  ball->DirectionRoundMask = ball->AnglesCode == 0 ? -4 : ball->AnglesCode == 1 ? -2 : -1;
  ball->Security = ReadU16Data(data, size, 18);
  ball->SecurityCounter = (100 - ball->Security) / 8;
  ball->LastBounceLoop = -1;
  ball->Stuck = 0;
  move->StoppedSpeed = 0;
  if (size > 4 && data[4] == 0) BallStop(object);
}

uint32_t BallPass(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  MovementPart* move = object->Movement();
  BallMovement* ball = Ball(object);
  RunFrame* run = object->Frame;
  ball->Bounced = 0;
  run->MovePassActive = 1;
  motion->WantedAnimation = 1;
  if (motion->AnimateRoutine) motion->AnimateRoutine(object);
  if (move->DecelerationStep && ball->Speed88 > 0) {
    ball->Speed88 -= move->DecelerationStep;
    if (ball->Speed88 < 0) ball->Speed88 = 0;
    motion->Speed = ball->Speed88 >> 8;
  }
  MoveObjectInDirection(object, motion->Speed, motion->Direction);
  return 0;
}

uint32_t AnimateObjectImage(ObjectRecord* object) {
  MotionArea* motion = object->Motion();
  RunFrame* run = object->Frame;
  motion->PreviousX = object->X;
  motion->PreviousY = object->Y;
  motion->PreviousImage = motion->Image;
  motion->PreviousAngle = motion->Angle;
  const ObjectDef* def = run && run->App ? FindObjectDef(run->App, object->DefHandle) : nullptr;
  if (!def) return 0;
  // The wanted animation when the definition has it, else the first; the
  // object's direction or the nearest defined one.
  uint32_t frames = 0;
  uint16_t* images = nullptr;
  for (int32_t animation : {motion->WantedAnimation, 0}) {
    if (animation < 0) continue;
    images = DefNearestAnimationFrames(def, static_cast<uint32_t>(animation), static_cast<uint32_t>(motion->Direction),
                                       &frames);
    if (images) break;
  }
  if (!images) return 0;
  const uint32_t image = ReadU16(images);
  if (image == motion->Image && object->Width) return 0;
  motion->Image = image;
  ImageInfo info = {};
  if (GetImageInfo(run->Media, image, &info)) {
    object->Width = info.width;
    object->Height = info.height;
    object->HotX = info.hotX;
    object->HotY = info.hotY;
  }
  motion->Moved = 1;
  return 0;
}

}  // namespace velm
