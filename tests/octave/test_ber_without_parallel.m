function test_ber_without_parallel()
  % Without the parallel package, 'workers' falls back to one process with
  % a one-line note, and the counts are those of a serial run.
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
  assert(lines{1}, "qarsim_ber: no parcellfun (Octave's parallel package) here; running serially");
  header = "qarsim_ber: bpsk, block 200, seed 1, 1 worker(s), stop at 100 errors or 4000 bits";
  assert(lines{2}, header);
  serial = qarsim_ber(args{:}, "progress", false);
  assert(isequal(r.errors, serial.errors) && isequal(r.blocks, serial.blocks));
end

function confirm_and_remove(folder)
  confirm_recursive_rmdir(false, "local");
  rmdir(folder, "s");
end
