function [r, cal] = qarsim_ber_merge(files)
% QARSIM_BER_MERGE  Adds up the saved results of the tasks of a campaign.
%
%   r = qarsim_ber_merge(files)
%   [r, cal] = qarsim_ber_merge(files)
%
%   files is a cell array of .mat file names written by
%   qarsim_ber(..., 'task', k, 'tasks', n, 'save', file), or one string,
%   a file name pattern such as 'results/task_*.mat'. Every file must come
%   from the same campaign: the same generator (r.settings.generator; a
%   result without it was drawn by the first, m-code generator) and the
%   same settings but those of the run (task, first_block, last_block,
%   workers, progress, progressSeconds, save, resume, host, date). Every
%   task of the campaign must be given exactly once: a set of files with a
%   task missing or given twice (also within a file of merged tasks) is
%   refused, naming the tasks, rather than added up; so is the file of a
%   task that was saved on its way and has not finished (resume it first).
%   The counts (bits,
%   errors, blocks, block_errors, seconds) are added up per point and
%   detector, the rates and the confidence intervals computed again from
%   them; with 'calibration' the tables are
%   added up too. settings is the first file's, with task set to the list
%   of tasks merged and first_block, last_block to the first and the last
%   block of them. When all n tasks ran with 'min_errors', Inf, r equals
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
%   Errors carry identifiers: qarsim:ber_merge:notEnoughInputs,
%   badArgument, noFiles, unreadable, noResult, unfinishedTask,
%   otherGenerator, otherCampaign, repeatedTask, overlappingTasks,
%   missingTask (each after qarsim:ber_merge:).
%
%   See also qarsim_ber.

  if nargin < 1
    error('qarsim:ber_merge:notEnoughInputs', 'qarsim_ber_merge: needs the files of the tasks');
  end
  if isstring(files)
    files = cellstr(files);
    if isscalar(files)
      files = files{1};
    end
  end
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
      error('qarsim:ber_merge:noFiles', 'qarsim_ber_merge: no file matches %s', pattern);
    end
  end
  if ~iscellstr(files) || isempty(files)
    error('qarsim:ber_merge:badArgument', ...
          'qarsim_ber_merge: give a cell array of file names or a pattern');
  end
  files = files(:).';
  parts = cell(1, numel(files));
  cals = cell(1, numel(files));
  for i = 1:numel(files)
    [parts{i}, cals{i}] = read_task(files{i});
  end
  check_campaign(parts, files);
  check_tasks(parts, files);

  r = parts{1};
  haveCal = all(~cellfun(@isempty, cals));
  if haveCal
    cal = cals{1};
  end
  for i = 2:numel(parts)
    for f = {'bits', 'errors', 'blocks', 'block_errors', 'seconds'}
      r.(f{1}) = r.(f{1}) + parts{i}.(f{1});
    end
    if haveCal
      cal.count = cal.count + cals{i}.count;
      cal.errors = cal.errors + cals{i}.errors;
      cal.predicted = cal.predicted + cals{i}.predicted;
    end
  end
  tasks = cellfun(@(p) p.settings.task(:).', parts, 'UniformOutput', false);
  r.settings.task = sort([tasks{:}]);
  r.settings.first_block = min(cellfun(@(p) p.settings.first_block, parts));
  r.settings.last_block = max(cellfun(@(p) p.settings.last_block, parts));
  r = ber_finish(r);
  if haveCal
    cal = ber_calibration(cal.edges, cat(4, cal.count, cal.errors, cal.predicted), cal.detector);
  else
    cal = [];
  end
end

% ---------------------------------------------------------------------------
% The settings that may differ between the tasks of one campaign: which
% task, its blocks, how and where it ran. Every other field of r.settings
% must agree. The generator is compared on its own, for its own message.
function names = run_fields()
  names = {'task', 'first_block', 'last_block', 'workers', 'progress', 'progressSeconds', ...
           'save', 'resume', 'host', 'date', 'generator'};
end

function [r, cal] = read_task(file)
  % The result r (and the calibration table cal, [] without one) that
  % qarsim_ber saved in file.
  try
    s = load(file);
  catch err
    error('qarsim:ber_merge:unreadable', 'qarsim_ber_merge: cannot read %s: %s', file, err.message);
  end
  if ~isfield(s, 'r') || ~isstruct(s.r) || ~isfield(s.r, 'settings') ...
      || ~isfield(s.r.settings, 'task') || ~isfield(s.r.settings, 'tasks')
    error('qarsim:ber_merge:noResult', 'qarsim_ber_merge: %s holds no result r of qarsim_ber', file);
  end
  r = s.r;
  if isfield(s, 'campaign') && isstruct(s.campaign) && isfield(s.campaign, 'complete') ...
      && ~s.campaign.complete
    % A campaign saved after every chunk, stopped before its end.
    error('qarsim:ber_merge:unfinishedTask', ...
          ['qarsim_ber_merge: %s holds task %s of %d unfinished; finish it with qarsim_ber''s ' ...
           '''resume'', true'], file, mat2str(r.settings.task), r.settings.tasks);
  end
  cal = [];
  if isfield(s, 'cal') && ~isempty(s.cal)
    cal = s.cal;
  end
end

function name = generator_of(settings)
  % The generator that drew a result's blocks; results saved before the
  % settings named it were drawn by the first one, the m-code generator.
  name = 'the first (m-code) generator';
  if isfield(settings, 'generator')
    name = settings.generator;
  end
end

function check_campaign(parts, files)
  % Every file from the same campaign as the first: the same generator and
  % the same settings but those of run_fields.
  first = parts{1}.settings;
  for i = 2:numel(parts)
    s = parts{i}.settings;
    if ~isequal(generator_of(s), generator_of(first))
      error('qarsim:ber_merge:otherGenerator', ...
            'qarsim_ber_merge: %s was drawn by another generator than %s (%s, not %s)', ...
            files{i}, files{1}, text_of(generator_of(s)), text_of(generator_of(first)));
    end
    differ = differing_fields(first, s);
    if ~isempty(differ)
      error('qarsim:ber_merge:otherCampaign', ...
            'qarsim_ber_merge: %s comes from another campaign than %s: %s', files{i}, files{1}, ...
            strjoin(differ, '; '));
    end
  end
end

function differ = differing_fields(a, b)
  % What differs between two settings, outside run_fields, one text each:
  % "seed 5, not 1", or the fields only one of them has.
  drop = run_fields();
  names = union(fieldnames(a), fieldnames(b));
  names = names(~ismember(names, drop));
  differ = {};
  for k = 1:numel(names)
    n = names{k};
    if ~isfield(a, n)
      differ{end + 1} = sprintf('%s only there', n); %#ok<AGROW>
    elseif ~isfield(b, n)
      differ{end + 1} = sprintf('no %s there', n); %#ok<AGROW>
    elseif ~isequal(a.(n), b.(n))
      differ{end + 1} = sprintf('%s %s, not %s', n, text_of(b.(n)), text_of(a.(n))); %#ok<AGROW>
    end
  end
end

function t = text_of(v)
  % A short text of a setting's value for a message.
  if ischar(v)
    t = ['''' v ''''];
  elseif (isnumeric(v) || islogical(v)) && numel(v) <= 8
    t = mat2str(double(v), 6);
  else
    t = sprintf('(%s %s)', strjoin(arrayfun(@num2str, size(v), 'UniformOutput', false), 'x'), ...
                class(v));
  end
end

function check_tasks(parts, files)
  % Each task of the campaign exactly once: none given twice (the same
  % task in two files, or a file of merged tasks that holds one given
  % again), none missing.
  n = parts{1}.settings.tasks;
  owner = zeros(1, n);    % the file that holds each task
  for i = 1:numel(parts)
    tasks = parts{i}.settings.task(:).';
    if any(tasks ~= floor(tasks)) || any(tasks < 1) || any(tasks > n)
      error('qarsim:ber_merge:noResult', 'qarsim_ber_merge: %s holds tasks outside 1 to %d', ...
            files{i}, n);
    end
    for k = tasks
      if owner(k) == 0
        owner(k) = i;
      elseif isscalar(tasks) && isscalar(parts{owner(k)}.settings.task)
        error('qarsim:ber_merge:repeatedTask', ...
              'qarsim_ber_merge: task %d of %d is given twice: in %s and in %s', k, n, ...
              files{owner(k)}, files{i});
      else
        error('qarsim:ber_merge:overlappingTasks', ...
              'qarsim_ber_merge: %s and %s overlap: both hold task %d of %d', files{owner(k)}, ...
              files{i}, k, n);
      end
    end
  end
  missing = find(owner == 0);
  if ~isempty(missing)
    error('qarsim:ber_merge:missingTask', ...
          'qarsim_ber_merge: the tasks are incomplete: %s of %d missing', task_list(missing), n);
  end
end

function t = task_list(tasks)
  % "task 3", "tasks 2, 4 and 7", or the first ten of a long list.
  shown = tasks(1:min(end, 10));
  words = arrayfun(@(k) sprintf('%d', k), shown, 'UniformOutput', false);
  if numel(tasks) == 1
    t = ['task ' words{1}];
    return;
  end
  if numel(tasks) > numel(shown)
    t = sprintf('tasks %s, ... (%d in all)', strjoin(words, ', '), numel(tasks));
  else
    t = sprintf('tasks %s and %s', strjoin(words(1:end - 1), ', '), words{end});
  end
end

%!shared h, args, folder
%! h = complex([0.75 0.45 -0.30], [0.20 -0.35 0.25]);
%! % 10 blocks per point: tasks of 3, 3 and 4 blocks.
%! args = {h, [2 6], 'detector', [0 1 2], 'block', 200, 'max_bits', 2000, 'min_errors', Inf, ...
%!         'progress', false, 'workers', 1};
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

%!function expect_error(call, id, pattern)
%!  % call() fails with the identifier id and a message matching pattern.
%!  try
%!    call();
%!  catch err
%!    assert(err.identifier, id, err.message);
%!    assert(~isempty(regexp(err.message, pattern, 'once')), err.message);
%!    return;
%!  end
%!  error('accepted, where %s was expected', id);
%!endfunction

%!function file = resave(folder, name, from, change)
%!  % A copy of the saved task from, as file name in folder, its result
%!  % changed by change(r).
%!  s = load(from);
%!  r = change(s.r);
%!  file = fullfile(folder, name);
%!  if isfield(s, 'cal')
%!    cal = s.cal;
%!    save('-v7', file, 'r', 'cal');
%!  else
%!    save('-v7', file, 'r');
%!  end
%!endfunction

%!function q = add_counts(q, other, tasks)
%!  % q with the counts of other added and the task list tasks.
%!  for f = {'bits', 'errors', 'blocks', 'block_errors', 'seconds'}
%!    q.(f{1}) = q.(f{1}) + other.(f{1});
%!  end
%!  q.settings.task = tasks;
%!endfunction

%!test
%! % Tasks missing, given twice or in two files at once are refused, each
%! % with a message naming the tasks and the files, rather than added up;
%! % a file of merged tasks with the tasks it lacks is merged.
%! f = {};
%! for k = 1:4
%!   f{k} = fullfile(folder, sprintf('set_%d.mat', k));
%!   qarsim_ber(args{:}, 'task', k, 'tasks', 4, 'save', f{k});
%! end
%! serial = qarsim_ber(args{:});
%! expect_error(@() qarsim_ber_merge(f([1 3])), 'qarsim:ber_merge:missingTask', ...
%!              '^qarsim_ber_merge: the tasks are incomplete: tasks 2 and 4 of 4 missing$');
%! expect_error(@() qarsim_ber_merge(f(1:3)), 'qarsim:ber_merge:missingTask', ...
%!              '^qarsim_ber_merge: the tasks are incomplete: task 4 of 4 missing$');
%! copy = resave(folder, 'copy_of_2.mat', f{2}, @(r) r);
%! expect_error(@() qarsim_ber_merge([f, {copy}]), 'qarsim:ber_merge:repeatedTask', ...
%!              ['^qarsim_ber_merge: task 2 of 4 is given twice: in .*set_2\.mat and in .*copy_of_2\.mat$']);
%! r = qarsim_ber_merge(f);
%! assert(isequal(r.errors, serial.errors) && isequal(r.blocks, serial.blocks));
%! assert([r.settings.first_block, r.settings.last_block], [0 9]);
%! % The merged result saved beside its tasks, and merged with them again.
%! whole = fullfile(folder, 'all.mat');
%! save('-v7', whole, 'r');
%! expect_error(@() qarsim_ber_merge({whole, f{2}}), 'qarsim:ber_merge:overlappingTasks', ...
%!              '^qarsim_ber_merge: .*all\.mat and .*set_2\.mat overlap: both hold task 2 of 4$');
%! % A file that holds tasks 1 and 2 (their counts added up by hand) and
%! % the other two: the serial run.
%! second = load(f{2});
%! pair = resave(folder, 'pair.mat', f{1}, @(q) add_counts(q, second.r, [1 2]));
%! merged = qarsim_ber_merge({f{3}, pair, f{4}});
%! assert(isequal(merged.errors, serial.errors) && isequal(merged.blocks, serial.blocks));
%! assert(merged.settings.task, 1:4);
%! expect_error(@() qarsim_ber_merge({pair, f{2}, f{3}, f{4}}), 'qarsim:ber_merge:overlappingTasks', ...
%!              '^qarsim_ber_merge: .*pair\.mat and .*set_2\.mat overlap: both hold task 2 of 4$');

%!test
%! % Files of other campaigns: another generator (a result without one
%! % was drawn by the first), other settings, each named; what belongs to
%! % the run alone (host, date, workers, save, ...) may differ.
%! a = fullfile(folder, 'camp_1.mat');
%! b = fullfile(folder, 'camp_2.mat');
%! qarsim_ber(args{:}, 'task', 1, 'tasks', 2, 'save', a);
%! qarsim_ber(args{:}, 'task', 2, 'tasks', 2, 'save', b);
%! set = @(q, name, value) setfield(q, 'settings', setfield(q.settings, name, value));
%! other = resave(folder, 'gen_2.mat', b, @(q) set(q, 'generator', 'counter 2'));
%! saved = load(a);
%! expect_error(@() qarsim_ber_merge({a, other}), 'qarsim:ber_merge:otherGenerator', ...
%!              ['^qarsim_ber_merge: .*gen_2\.mat was drawn by another generator than .*camp_1\.mat ' ...
%!               '\(''counter 2'', not ''' regexptranslate('escape', saved.r.settings.generator) '''\)$']);
%! legacy = resave(folder, 'old_1.mat', a, @(q) setfield(q, 'settings', rmfield(q.settings, 'generator')));
%! expect_error(@() qarsim_ber_merge({legacy, other}), 'qarsim:ber_merge:otherGenerator', ...
%!              ['^qarsim_ber_merge: .*gen_2\.mat was drawn by another generator than .*old_1\.mat ' ...
%!               '\(''counter 2'', not ''the first \(m-code\) generator''\)$']);
%! named = resave(folder, 'gen_1.mat', a, @(q) set(q, 'generator', 'counter 2'));
%! r = qarsim_ber_merge({named, other});
%! assert(r.settings.generator, 'counter 2');
%! seeded = resave(folder, 'seed_2.mat', b, @(q) set(set(q, 'seed', 5), 'alpha', 0.5));
%! expect_error(@() qarsim_ber_merge({a, seeded}), 'qarsim:ber_merge:otherCampaign', ...
%!              '^qarsim_ber_merge: .*seed_2\.mat comes from another campaign than .*camp_1\.mat: alpha 0\.5, not 1; seed 5, not 1$');
%! fewer = resave(folder, 'fewer_2.mat', b, @(q) setfield(q, 'settings', rmfield(q.settings, 'profile')));
%! expect_error(@() qarsim_ber_merge({a, fewer}), 'qarsim:ber_merge:otherCampaign', 'no profile there$');
%! run = resave(folder, 'run_2.mat', b, @(q) set(set(set(set(set(q, 'host', 'elsewhere'), 'date', 'then'), ...
%!                                                'workers', 7), 'save', 'x.mat'), 'resume', true));
%! r = qarsim_ber_merge({a, run});
%! direct = qarsim_ber_merge({a, b});
%! assert(isequal(r.errors, direct.errors) && isequal(r.settings.task, [1 2]));

%!test
%! % Arguments that are no files of tasks.
%! junk = fullfile(folder, 'junk.mat');
%! fid = fopen(junk, 'w');
%! fputs(fid, 'no mat file');
%! fclose(fid);
%! x = 1;
%! plain = fullfile(folder, 'plain.mat');
%! save('-v7', plain, 'x');
%! expect_error(@() qarsim_ber_merge({junk}), 'qarsim:ber_merge:unreadable', '^qarsim_ber_merge: cannot read .*junk\.mat: ');
%! expect_error(@() qarsim_ber_merge({plain}), 'qarsim:ber_merge:noResult', '^qarsim_ber_merge: .*plain\.mat holds no result r of qarsim_ber$');
%! expect_error(@() qarsim_ber_merge({1, 2}), 'qarsim:ber_merge:badArgument', 'cell array of file names');
%! expect_error(@() qarsim_ber_merge({}), 'qarsim:ber_merge:badArgument', 'cell array of file names');
%! expect_error(@() qarsim_ber_merge(fullfile(folder, 'none_*.mat')), 'qarsim:ber_merge:noFiles', 'no file matches');
%! expect_error(@() qarsim_ber_merge(), 'qarsim:ber_merge:notEnoughInputs', 'needs the files');
%! % A task saved on its way (the state of an unfinished campaign beside
%! % its counts) is not added up; once finished it is.
%! done = fullfile(folder, 'unfinished_1.mat');
%! qarsim_ber(args{:}, 'save', done);
%! s = load(done);
%! r = s.r;
%! campaign = struct('complete', false);
%! save('-v7', done, 'r', 'campaign');
%! expect_error(@() qarsim_ber_merge({done}), 'qarsim:ber_merge:unfinishedTask', ...
%!              '^qarsim_ber_merge: .*unfinished_1\.mat holds task 1 of 1 unfinished; finish it with qarsim_ber''s ''resume'', true$');
%! campaign.complete = true;
%! save('-v7', done, 'r', 'campaign');
%! assert(isequal(qarsim_ber_merge({done}).errors, r.errors));

%!test
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');
