function test_campaign_private()
  % The test blocks of the campaign's private helpers (inst/private/*.m):
  % Octave's test reaches a private function only from its own folder, so
  % they run with that folder as the current one, the module on the path.
  here = fileparts(mfilename('fullpath'));
  folder = fullfile(here, '..', '..', 'inst', 'private');
  addpath(fullfile(here, '..', '..', 'inst'));
  back = pwd();
  restore = onCleanup(@() cd(back));
  cd(folder);
  files = dir('*.m');
  ran = 0;
  for k = 1:numel(files)
    name = files(k).name(1:end - 2);
    if isempty(strfind(fileread(files(k).name), '%!'))
      continue;
    end
    [passed, total] = test(name, 'normal', stdout);
    if total == 0 || passed < total
      error('%s: %d of %d tests passed', name, passed, total);
    end
    printf('%s: %d of %d tests passed\n', name, passed, total);
    ran = ran + 1;
  end
  if ran == 0
    error('no private helper has tests');
  end
end
