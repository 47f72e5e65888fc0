function [r, cal] = qarsim_ber_merge(files)
% QARSIM_BER_MERGE  Adds up the saved results of the tasks of a campaign.
%
%   r = qarsim_ber_merge(files)
%   [r, cal] = qarsim_ber_merge(files)
%
%   files is a cell array of .mat file names written by
%   qarsim_ber(..., 'task', k, 'tasks', n, 'save', file), or one string,
%   a file name pattern such as 'results/task_*.mat'. Every file must come
%   from the same campaign (the same settings but the task), each task at
%   most once. The counts (bits, errors, blocks, block_errors, seconds)
%   are added up per point and detector, the rates and the confidence
%   intervals computed again from them; with 'calibration' the tables are
%   added up too. settings is the first task's, with task set to the list
%   of tasks merged. When all n tasks ran with 'min_errors', Inf, r equals
%   the serial run of the same campaign count for count; with a finite
%   'min_errors' each task stopped on its own errors, and the sum is what
%   those tasks counted.
%
%   Example:
%     d = tempname(); mkdir(d);
%     for k = 1:3
%       qarsim_ber([1 0.5], [2 4], 'max_bits', 3e4, 'min_errors', Inf, ...
%                  'task', k, 'tasks', 3, 'save', fullfile(d, sprintf('t%d.mat', k)), ...
%                  'progress', false);
%     end
%     r = qarsim_ber_merge(fullfile(d, 't*.mat'));
%     disp(r.errors)
%
%   See also qarsim_ber.

  if ischar(files)
    pattern = files;
    listing = dir(pattern);
    folder = fileparts(pattern);
    files = cell(1, numel(listing));
    for i = 1:numel(listing)
      files{i} = fullfile(folder, listing(i).name);
    end
    files = sort(files);
    if isempty(files)
      error('qarsim_ber_merge: no file matches %s', pattern);
    end
  end
  if ~iscellstr(files) || isempty(files)
    error('qarsim_ber_merge: give a cell array of file names or a pattern');
  end
  tasks = zeros(1, numel(files));
  haveCal = true;
  for i = 1:numel(files)
    s = load(files{i});
    if ~isfield(s, 'r')
      error('qarsim_ber_merge: %s holds no result r', files{i});
    end
    part = s.r;
    haveCal = haveCal && isfield(s, 'cal') && ~isempty(s.cal);
    tasks(i) = part.settings.task;
    if i == 1
      r = part;
      if haveCal
        cal = s.cal;
      end
      reference = comparable(part.settings);
      continue;
    end
    if ~isequal(comparable(part.settings), reference)
      error('qarsim_ber_merge: %s comes from another campaign than %s', files{i}, files{1});
    end
    for f = {'bits', 'errors', 'blocks', 'block_errors', 'seconds'}
      r.(f{1}) = r.(f{1}) + part.(f{1});
    end
    if haveCal
      cal.count = cal.count + s.cal.count;
      cal.errors = cal.errors + s.cal.errors;
      cal.predicted = cal.predicted + s.cal.predicted;
    end
  end
  if numel(unique(tasks)) ~= numel(tasks)
    error('qarsim_ber_merge: a task is given twice');
  end
  r.settings.task = sort(tasks);
  r = ber_finish(r);
  if haveCal
    cal = ber_calibration(cal.edges, cat(4, cal.count, cal.errors, cal.predicted), cal.detector);
  else
    cal = [];
  end
end

function s = comparable(s)
  % The settings that must agree between the tasks of one campaign.
  drop = {'task', 'first_block', 'last_block', 'workers', 'progress', 'save', 'host', 'date'};
  for i = 1:numel(drop)
    if isfield(s, drop{i})
      s = rmfield(s, drop{i});
    end
  end
end

%!shared h, args, folder
%! h = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
%! % 10 blocks per point: tasks of 3, 3 and 4 blocks.
%! args = {h, [2 6], 'detector', [0 1 2], 'block', 200, 'max_bits', 2000, 'min_errors', Inf, ...
%!         'progress', false};
%! folder = tempname();
%! mkdir(folder);

%!test
%! % Three tasks merged equal the serial run count for count, given as a
%! % list of files or as a pattern; so do the calibration tables.
%! [serial, serialCal] = qarsim_ber(args{:}, 'calibration', true);
%! files = {};
%! for k = 1:3
%!   files{k} = fullfile(folder, sprintf('three_%d.mat', k));
%!   r = qarsim_ber(args{:}, 'calibration', true, 'task', k, 'tasks', 3, 'save', files{k});
%!   assert(r.blocks(1), 3 + (k == 3));
%! end
%! [merged, cal] = qarsim_ber_merge(files(end:-1:1));
%! byPattern = qarsim_ber_merge(fullfile(folder, 'three_*.mat'));
%! for f = {'bits', 'errors', 'blocks', 'block_errors', 'ber', 'bler', 'ci', 'ebn0_db', 'detector'}
%!   assert(isequal(merged.(f{1}), serial.(f{1})), f{1});
%!   assert(isequal(byPattern.(f{1}), serial.(f{1})), f{1});
%! end
%! assert(isequal(cal.count, serialCal.count) && isequal(cal.errors, serialCal.errors));
%! assert(cal.predicted, serialCal.predicted, 1e-9 * max(serialCal.predicted(:)));
%! assert(merged.settings.task, 1:3);
%! assert(merged.settings.tasks, 3);

%!test
%! % More tasks than blocks: some tasks have nothing to do, the sum is
%! % still the serial run.
%! few = [args, {'max_bits', 400}];
%! serial = qarsim_ber(few{:});
%! for k = 1:4
%!   r = qarsim_ber(few{:}, 'task', k, 'tasks', 4, 'save', fullfile(folder, sprintf('four_%d.mat', k)));
%!   assert(r.blocks(1), double(any(k == [2 4])));
%! end
%! merged = qarsim_ber_merge(fullfile(folder, 'four_*.mat'));
%! assert(isequal(merged.errors, serial.errors) && isequal(merged.blocks, serial.blocks));

%!test
%! % A task run with workers counts what the same task counts serially.
%! if exist('OCTAVE_VERSION', 'builtin')
%!   pkg load parallel
%! end
%! serial = qarsim_ber(args{:}, 'task', 2, 'tasks', 2);
%! parallel = qarsim_ber(args{:}, 'task', 2, 'tasks', 2, 'workers', 3);
%! assert(isequal(serial.errors, parallel.errors) && isequal(serial.blocks, parallel.blocks));
%! assert(serial.settings.first_block, 5);

%!error <another campaign>
%! qarsim_ber(args{:}, 'task', 1, 'tasks', 2, 'save', fullfile(folder, 'mixed_1.mat'));
%! qarsim_ber(args{:}, 'seed', 5, 'task', 2, 'tasks', 2, 'save', fullfile(folder, 'mixed_2.mat'));
%! qarsim_ber_merge(fullfile(folder, 'mixed_*.mat'));

%!error <twice>
%! f = fullfile(folder, 'twice.mat');
%! qarsim_ber(args{:}, 'task', 1, 'tasks', 2, 'save', f);
%! qarsim_ber_merge({f, f});

%!error <no file matches> qarsim_ber_merge(fullfile(tempname(), '*.mat'))

%!test
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');
