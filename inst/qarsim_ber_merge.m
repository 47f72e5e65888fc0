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
    cal.observed = cal.errors ./ cal.count;
    cal.expected = cal.predicted ./ cal.count;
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
