CREATE TABLE run (
  tool TEXT NOT NULL,               -- 'quorvane-world'
  version TEXT NOT NULL,
  started_at TEXT NOT NULL,         -- UTC, ISO 8601
  finished_at TEXT NOT NULL,
  portal_dat TEXT NOT NULL,         -- the paths as given
  portal_bytes INTEGER NOT NULL,
  portal_files INTEGER NOT NULL,
  cell_dat TEXT NOT NULL,
  cell_bytes INTEGER NOT NULL,
  cell_files INTEGER NOT NULL,
  landblocks_option TEXT NOT NULL,  -- the --landblocks value
  landblocks INTEGER NOT NULL,      -- landblocks audited
  surfaces INTEGER NOT NULL,        -- distinct surfaces met
  decoded INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  schema_version INTEGER NOT NULL,  -- the same as PRAGMA user_version
  tile INTEGER NOT NULL             -- the thumbnails' edge in pixels
) STRICT;
CREATE TABLE surface (
  id INTEGER PRIMARY KEY,           -- the surface's file id
  did TEXT NOT NULL UNIQUE,         -- the same as '0x' and eight upper-case hex digits
  category TEXT,                    -- the final category: a review's correction, else the
                                    -- rules'; NULL when the surface failed
  rule_category TEXT,               -- what the rules answered (the audit documents' category)
  rule INTEGER,                     -- the number of the rule that answered, 1 to 12
  corrected INTEGER,                -- 1 when a review's correction was applied, else 0
  note TEXT,                        -- the correction's note
  doubt REAL,                       -- how doubtful its category is, 0 (sure) to 1: near the
                                    -- rule's thresholds, its similar surfaces of other
                                    -- categories; 0 once a person corrected or confirmed it
  suggested_category TEXT,          -- the category the review's corrections suggest, when it
                                    -- is not `category` (only with corrections); else NULL
  suggestion_confidence REAL,       -- 0 to 1, with suggested_category
  suggested_from TEXT,              -- the corrected surfaces that taught it most, a JSON array
                                    -- of at most 5 ids, nearest first, with suggested_category
  surface_type INTEGER,             -- NULL when the surface record itself could not be read
  mean_r REAL, mean_g REAL, mean_b REAL,
  std_r REAL, std_g REAL, std_b REAL,
  luminance REAL, variance REAL, dominant_hue REAL, saturation REAL,
  width INTEGER, height INTEGER,
  solid INTEGER,                    -- 1 for a plain colour, 0 for a texture
  fingerprint TEXT,                 -- XXH3-128 of width, height (4 bytes each, little
                                    -- endian) and the RGBA bytes: 32 lower-case hex digits
  texture_list INTEGER,             -- what a textured surface is made of, as far as it was
  texture INTEGER,                  -- read (NULL for a solid colour): its texture list, the
  palette INTEGER,                  -- texture decoded, the palette (when its format has one),
  format TEXT,                      -- the pixel format ('DXT1', 'P8', 'A8R8G8B8', ...),
  texture_width INTEGER,            -- the size the texture record states
  texture_height INTEGER,
  texture_bytes INTEGER,            -- and its pixel data's size as stored
  failed_step TEXT,                 -- 'surface', 'texture list', 'texture', 'palette', 'pixels'
  failed_record TEXT,               -- the record that step worked on, '0x…'
  failure TEXT,                     -- why, outermost record first
  landblocks INTEGER NOT NULL       -- how many audited landblocks use it (landblock_uses)
) STRICT;
CREATE TABLE landblock (
  key INTEGER PRIMARY KEY,          -- 0..65535
  hex TEXT NOT NULL UNIQUE,         -- '0xA9B4'
  has_info INTEGER NOT NULL,        -- its landblock record was read
  cell_files INTEGER NOT NULL,      -- interior cell files the cell archive holds for it
  cells INTEGER NOT NULL,           -- of those, read
  surfaces INTEGER NOT NULL,        -- distinct surfaces it uses
  decoded INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  problems INTEGER NOT NULL,        -- records that could not be read (see problem)
  pixels INTEGER NOT NULL           -- width x height summed over the decoded surfaces it uses
) STRICT;
-- Every entry of the corrections file given with --corrections, and what became of it.
CREATE TABLE correction (
  surface INTEGER PRIMARY KEY,      -- the id the entry's did names
  did TEXT NOT NULL,
  category TEXT NOT NULL,           -- the category the person chose
  note TEXT NOT NULL,
  fingerprint TEXT,                 -- what the person saw, when the entry says
  surface_type INTEGER,
  state TEXT NOT NULL,              -- 'applied'; 'stale' (the picture or type changed: not
                                    -- applied); 'unused' (not in this run); 'same' (the
                                    -- rules' answer already)
  why TEXT                          -- for a stale one, what differs
) STRICT;
CREATE TABLE problem (
  landblock INTEGER NOT NULL REFERENCES landblock(key),
  record INTEGER NOT NULL,          -- file id of the record that could not be read
  record_hex TEXT NOT NULL,
  reason TEXT NOT NULL,
  asked_by TEXT NOT NULL,           -- who asked for it first: 'landblock 0xA9B4 object 12',
                                    -- 'landblock 0xA9B4 building 3', 'cell 0xA9B40105',
                                    -- 'landblock 0xA9B4 object 12, setup 0x02000001 part 3'
                                    -- (indexes from 0); 'landblock 0xA9B4' for its own
                                    -- record and its cells
  PRIMARY KEY (landblock, record)
) STRICT, WITHOUT ROWID;
-- Each decoded surface's thumbnail: run.tile x run.tile RGB pixels, each the average of the
-- image's pixels it covers, as PNG.
CREATE TABLE thumbnail (
  surface INTEGER PRIMARY KEY REFERENCES surface(id),
  png BLOB NOT NULL
) STRICT;
-- Each decoded surface's larger view: its image averaged likewise down to 256 pixels on its
-- long side (its own size when smaller), as JPEG.
CREATE TABLE preview (
  surface INTEGER PRIMARY KEY,
  image BLOB NOT NULL
) STRICT;
-- What brings each surface in, as reached by the run's discovery: the meshes whose surface
-- list holds it, the setups that have such a mesh as a part (parts are read as meshes), the
-- interior cells that list it or place such a model, the landblocks whose objects or buildings
-- place such a model. One row per user and surface, in user order; the index
-- user_uses_by_surface (built by the run) gives the surface order. A cell's id can also be a
-- mesh's, so the user is the id and the kind.
-- Which landblock uses which surface is the same relation seen from the landblocks: a landblock
-- uses the surfaces its objects and buildings bring in and those of its cells. Of the rows of a
-- landblock and its cells that bring in one surface, exactly one has landblock_pair = 1 (the
-- landblock's own row, else its lowest cell's): those rows are the landblock-surface pairs,
-- each once (the view landblock_uses).
CREATE TABLE user_uses (
  user INTEGER NOT NULL,            -- a mesh, setup or cell id, or a landblock key
  kind INTEGER NOT NULL,            -- 0 mesh, 1 setup, 2 cell, 3 landblock (user_kind names them)
  surface INTEGER NOT NULL,         -- surface.id
  landblock_pair INTEGER NOT NULL,  -- 1 on the row that stands for its landblock-surface pair
  PRIMARY KEY (user, kind, surface)
) STRICT, WITHOUT ROWID;
CREATE TABLE user_kind (
  kind INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE         -- 'mesh', 'setup', 'cell', 'landblock'
) STRICT;
-- How many users of each kind bring each surface in.
CREATE TABLE surface_users (
  surface INTEGER PRIMARY KEY REFERENCES surface(id),
  meshes INTEGER NOT NULL,
  setups INTEGER NOT NULL,
  cells INTEGER NOT NULL,
  landblocks INTEGER NOT NULL
) STRICT;
-- Which landblock uses which surface, each pair once. Filter it by surface (or join it from
-- surface); filtered by landblock it walks every pair: filter landblock_surface instead.
CREATE VIEW landblock_uses AS
  SELECT iif(kind = 3, user, user >> 16) AS landblock, surface
  FROM user_uses WHERE kind >= 2 AND landblock_pair = 1;
-- The same pairs with their names, either way: a landblock's rows are found through the key
-- (its own row, and its cells' ids from key << 16 on), a surface's through
-- user_uses_by_surface. (`kind + 0` keeps the planner from splitting a surface's range by kind
-- where the landblock is not known yet.)
CREATE VIEW landblock_surface AS
  SELECT l.key AS landblock, l.hex AS hex, u.surface AS surface
  FROM landblock l JOIN user_uses u
    ON u.kind >= 2 AND u.landblock_pair = 1 AND l.key = iif(u.kind = 3, u.user, u.user >> 16)
   AND ((u.kind + 0 = 3 AND u.user = l.key) OR (u.kind + 0 = 2 AND u.user BETWEEN l.key << 16 AND (l.key << 16) | 65535));
CREATE VIEW surface_landblock AS
  SELECT s.id AS surface, s.did AS did, iif(u.kind = 3, u.user, u.user >> 16) AS landblock,
         printf('0x%04X', iif(u.kind = 3, u.user, u.user >> 16)) AS hex
  FROM surface s JOIN user_uses u ON u.surface = s.id AND u.kind >= 2 AND u.landblock_pair = 1;
-- Filter surface_user by surface (or did), user_surface by user (and user_kind).
CREATE VIEW surface_user AS
  SELECT s.id AS surface, s.did AS did, u.user AS user,
         iif(u.kind = 3, printf('0x%04X', u.user), printf('0x%08X', u.user)) AS user_hex,
         CASE u.kind WHEN 0 THEN 'mesh' WHEN 1 THEN 'setup' WHEN 2 THEN 'cell' ELSE 'landblock' END
           AS user_kind
  FROM surface s JOIN user_uses u ON u.surface = s.id;
CREATE VIEW user_surface AS
  SELECT u.user AS user,
         iif(u.kind = 3, printf('0x%04X', u.user), printf('0x%08X', u.user)) AS user_hex,
         CASE u.kind WHEN 0 THEN 'mesh' WHEN 1 THEN 'setup' WHEN 2 THEN 'cell' ELSE 'landblock' END
           AS user_kind,
         u.surface AS surface, printf('0x%08X', u.surface) AS did
  FROM user_uses u;
-- The surface records of the portal archive that no audited landblock reaches, listed from
-- the archive's file map (not decoded). Models placed only while the game runs are in no
-- landblock: unreached is not unused.
CREATE TABLE unreached_surface (
  id INTEGER PRIMARY KEY,
  did TEXT NOT NULL
) STRICT;
-- Each decoded surface's most similar decoded surfaces by appearance (colour in CIELAB, and
-- structure at four scales), all compared: up to 12, nearest first from rank 1, ties to the
-- smaller id. The distance is Euclidean between the appearance descriptors.
CREATE TABLE similar (
  surface INTEGER NOT NULL,
  neighbour INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  distance REAL NOT NULL,
  PRIMARY KEY (surface, rank)
) WITHOUT ROWID, STRICT;
-- Every group of two or more decoded surfaces whose images are identical (the same
-- fingerprint), largest group first; `dids` is a JSON array, ascending.
CREATE VIEW same_pixels AS
  SELECT fingerprint, count(*) AS surfaces, json_group_array(did) AS dids
  FROM (SELECT fingerprint, did, id FROM surface WHERE fingerprint IS NOT NULL ORDER BY fingerprint, id)
  GROUP BY fingerprint HAVING count(*) >= 2
  ORDER BY surfaces DESC, min(id);
-- Each landblock's category histogram: how many of the decoded surfaces it uses have each
-- final category (surface.category). Written by the run, so that a whole world is filtered by
-- landblock through the key and by category in one pass over a small table.
CREATE TABLE landblock_category (
  landblock INTEGER NOT NULL REFERENCES landblock(key),
  hex TEXT NOT NULL,                -- '0xA9B4'
  category TEXT NOT NULL,           -- a final category (surface.category) among its surfaces
  surfaces INTEGER NOT NULL,        -- how many of its decoded surfaces have it (at least 1)
  PRIMARY KEY (landblock, category)
) STRICT, WITHOUT ROWID;
