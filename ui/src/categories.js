// The five record categories: their order is the order of the navigation menu
// and of every category list in the front end. The back end only knows the
// keys; labels, glyphs and built-in fields live here.

// Present (non-empty) once the first-launch tour has been finished or skipped.
export const FIRST_LAUNCH_KEY = 'dravikstow-first-launch-done';

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

const text = (key, label, placeholder) =>
  placeholder === undefined ? { key, label, type: 'text' } : { key, label, type: 'text', placeholder };
const textarea = (key, label, placeholder) =>
  placeholder === undefined ? { key, label, type: 'textarea' } : { key, label, type: 'textarea', placeholder };
const select = (key, label, options) => ({ key, label, type: 'select', options });
const required = (field) => ({ ...field, required: true });

export const CATEGORIES = deepFreeze([
  {
    key: 'credential',
    label: '证件材料',
    icon: '\uE8F7',
    desc: '身份证、成绩单、学生证等个人证件',
    fields: [
      required(text('title', '证件名称', '如：身份证 / 成绩单 / 学生证')),
      select('subtitle', '证件类型', ['身份证', '学生证', '成绩单', '毕业证', '学位证', '其他']),
      text('holder', '持有人', '证件上的姓名'),
      textarea('description', '备注'),
    ],
  },
  {
    key: 'certificate',
    label: '获奖证书',
    icon: '\uE945',
    desc: '各类比赛、评优、等级考试获奖',
    fields: [
      required(text('title', '证书名称', '如：电子设计大赛一等奖')),
      text('issuer', '颁奖单位', '颁发证书的单位'),
      text('level', '级别', '国家级 / 省级 / 校级 / 比赛名次'),
      text('period_start', '时间', '如：2024-05'),
      textarea('description', '备注'),
    ],
  },
  {
    key: 'experience',
    label: '经历证明',
    icon: '\uE9D5',
    desc: '工作、科研、社会实践经历证明',
    fields: [
      required(text('title', '经历名称', '如：暑期社会实践')),
      select('subtitle', '分类', ['工作', '科研', '社会实践']),
      text('issuer', '单位 / 组织', '证明出具单位'),
      text('period_start', '开始时间', '如：2023-07'),
      text('period_end', '结束时间', '如：2023-08'),
      textarea('description', '描述'),
    ],
  },
  {
    key: 'photo',
    label: '活动照片',
    icon: '\uE8B9',
    desc: '按活动 / 相册分类的照片',
    fields: [required(text('title', '活动 / 相册名称', '如：某某活动合影')), textarea('description', '说明')],
  },
  {
    key: 'portfolio',
    label: '个人作品集',
    icon: '\uE7F4',
    desc: '代码项目等个人作品',
    fields: [
      required(text('title', '项目名称', '如：个人博客系统')),
      text('participants', '参与人', '项目参与人员'),
      textarea('description', '简介 / 内容', '项目简介、技术栈等'),
    ],
  },
]);

// Unknown keys (and null) fall back to the first category, so a page handed
// a stray tag still has a heading and fields to show.
export function getCategory(key) {
  return CATEGORIES.find((c) => c.key === key) ?? CATEGORIES[0];
}

// A fresh blank `ItemInput`; each call returns a new object the caller may fill.
export function emptyItem() {
  return {
    category: 'credential',
    title: '',
    subtitle: '',
    issuer: '',
    level: '',
    holder: '',
    participants: '',
    period_start: '',
    period_end: '',
    description: '',
    custom_data: '{}',
  };
}
