function test_ber_without_parallel()
  % Without the parallel package, 'workers' still runs that many threads,
  % with no note, and the counts are those of a serial run.
  here = fileparts(mfilename("fullpath"));
  addpath(fullfile(here, "..", "..", "inst"));
  assert(! exist("parcellfun", "file"), "parcellfun must not be loaded here");
  % A pkg that finds no package, ahead of Octave's own.
  fake = tempname();
  mkdir(fake);
  cleanup = onCleanup(@() confirm_and_remove(fake));
  fid = fopen(fullfile(fake, "pkg.m"), "w");
  fprintf(fid, "function varargout = pkg(varargin)\n  error('pkg: no package here');\nend\n");
  fclose(fid);
  addpath(fake);
  h = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
  args = {h, [2 5], "detector", [0 2], "max_bits", 4e3, "block", 200};
  text = evalc("r = qarsim_ber(args{:}, 'workers', 3);");
  lines = strsplit(text, "\n");
  % Workers are threads of the campaign core now: no note, no fallback.
  header = "qarsim_ber: bpsk, block 200, seed 1, 3 worker(s), stop at 100 errors or 4000 bits";
  assert(lines{1}, header);
  serial = qarsim_ber(args{:}, "progress", false, "workers", 1);
  assert(isequal(r.errors, serial.errors) && isequal(r.blocks, serial.blocks));
  assert(! exist("parcellfun", "file"));
end

function confirm_and_remove(folder)
  confirm_recursive_rmdir(false, "local");
  rmdir(folder, "s");
end
